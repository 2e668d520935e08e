#pragma once
// The staff PIN of the phone page, kept as a salted key derivation
// (PBKDF2-SHA256, a random 16-byte salt, many iterations) in a file under
// <home>/Data/ that only the owner may read, never in the database: every
// customer machine may query the database, and a short PIN's hash falls to
// an offline search. Checking derives the key again and compares in
// constant time.

#include "server/desk/core/phonesettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bv::server::phone {

class PinStore : public bv::server::desk::PhonePinKeeper {
public:
    // Iterations of a new PIN; a stored one keeps the count it was made with.
    static constexpr int kIterations = 120000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;

    // <home>/Data/PhonePin.json
    static QString pathForHome(const QString &home);

    // Reads the file once; a damaged one is reported in the problem log and
    // counts as no PIN (the desk sets a new one).
    explicit PinStore(QString filePath);

    QString filePath() const { return m_path; }
    bool hasPin() const override { return m_record.has_value(); }
    // 4 to 8 digits; written through a temporary file renamed over the old
    // one, readable and writable by the owner only.
    bool setPin(const QString &pin, QString *error) override;
    // Whether the PIN is the stored one (false when none is stored).
    bool matches(const QString &pin) const;

private:
    struct Record {
        int iterations = 0;
        QByteArray salt;
        QByteArray key;
    };
    static QByteArray derive(const QString &pin, const QByteArray &salt, int iterations);
    std::optional<Record> read() const;

    QString m_path;
    std::optional<Record> m_record;
};

} // namespace bv::server::phone
