#pragma once
// The staff's PINs of the phone page, one per person, each kept as a salted
// key derivation (PBKDF2-SHA256, a random 16-byte salt, many iterations) in
// a file under <home>/Data/ that only the owner may read, never in the
// database: every customer machine may query the database, and a short
// PIN's hash falls to an offline search. Checking derives the key again and
// compares in constant time.
//
// The file holds {"staff": [{"name", "kdf", "iterations", "salt", "key",
// "digits"}, ...]}. A file of the earlier single PIN ({"kdf", ...} at the
// top) still reads, as one person named "员工", and is written in the new
// form at the next change.
//
// A new PIN has 6 to 8 digits; a PIN kept from before with fewer goes on
// working until it is changed. Two people never share a PIN: the PIN alone
// tells who signs in.
//
// match() is called on the web server's threads while the desk may change
// the list: the records are read under a lock and the derivation runs
// outside it.

#include "server/desk/core/phonesettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace bv::server::phone {

class PinStore : public bv::server::desk::PhonePinKeeper {
public:
    // Iterations of a new PIN; a stored one keeps the count it was made with.
    static constexpr int kIterations = 120000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;
    static constexpr int kMaxStaff = 32;

    // <home>/Data/PhonePin.json
    static QString pathForHome(const QString &home);

    // Reads the file once; a damaged one is reported in the problem log and
    // counts as no PIN (the desk sets a new one).
    explicit PinStore(QString filePath);

    QString filePath() const { return m_path; }
    bool hasPin() const override;
    QList<bv::server::desk::StaffPin> staff() const override;
    // Adds the person or gives them a new PIN (6 to 8 digits, no one
    // else's); written through a temporary file renamed over the old one,
    // readable and writable by the owner only. Their sessions end.
    bool setStaffPin(const QString &name, const QString &pin, QString *error) override;
    bool removeStaff(const QString &name, QString *error) override;
    // Who has this PIN; nullopt when no one (or nothing is stored).
    std::optional<QString> match(const QString &pin) const;

    // Told the name of a person removed or given a new PIN.
    void setOnRevoked(std::function<void(const QString &name)> f) { m_onRevoked = std::move(f); }

private:
    struct Record {
        QString name;
        int iterations = 0;
        int digits = 0;   // 0: kept from before, length unknown
        QByteArray salt;
        QByteArray key;
    };
    static QByteArray derive(const QString &pin, const QByteArray &salt, int iterations);
    std::optional<QList<Record>> read() const;
    bool write(const QList<Record> &records, QString *error);
    // Stores the new list (no file when it is empty) and signs the person
    // changed out.
    bool replace(const QList<Record> &list, const QString &changed, QString *error);
    QList<Record> records() const;

    QString m_path;
    mutable std::mutex m_lock;
    QList<Record> m_records;
    std::function<void(const QString &)> m_onRevoked;
};

} // namespace bv::server::phone
