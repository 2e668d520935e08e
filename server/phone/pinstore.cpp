/*
 * Holds the staff's PIN records in memory, loaded once from a JSON file, and finds who signs in by
 * deriving the typed PIN again with each record's own salt and iteration count. A change is made
 * on a copy of the list; replace() stores that copy in the file, then in memory under the lock,
 * and last calls the revoked callback. A change that cannot be stored therefore leaves the list in
 * memory as it was. Setting a PIN runs its derivations on a worker thread while a local event loop
 * keeps the desk's thread answering.
 */
#include "server/phone/pinstore.h"

#include "common/log/problemlog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#include <array>
#include <thread>

namespace bv::server::phone {

namespace {

using bv::server::desk::StaffPin;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Written into each record and required again by read(): with another text here, the files already
// stored would count as damaged.
const QString kKdfName = QStringLiteral("pbkdf2-sha256");
// A file that asks for fewer would be a weakened copy; more than this would
// hold a log-in up for seconds.
constexpr int kMinIterations = 10000;
constexpr int kMaxIterations = 10000000;
// The earlier file form holds no name, so its single record gets this one; it must pass
// isStaffNameText() or read() refuses the file.
const QString kEarlierName = QStringLiteral("员工");

// Equal length and equal bytes, in time that depends on the length only.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered with OR instead of returning at the first: 0x41 against 0x43 leaves
    // 0x02 in diff, and no later equal byte clears it.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

// Work that takes a while, kept off the desk's thread: there the events go
// on (the customers' queries, the phone page) while it runs, user input
// aside.
template <typename T>
T offDeskThread(const std::function<T()> &work)
{
    auto *app = QCoreApplication::instance();
    // With no application, or on another thread already, there is no desk loop to keep turning, so
    // the work runs in place.
    if (!app || QThread::currentThread() != app->thread())
        return work();
    T result{};
    QEventLoop loop;
    // The worker ends the loop with a posted event, which asks nothing of
    // the worker's thread (a queued call would have Qt adopt it, see
    // DeskQueue).
    std::thread worker([&] {
        result = work();
        QCoreApplication::postEvent(&loop, new QEvent(QEvent::Quit));
    });
    // Desk code can run inside this call, so a caller must not hold m_lock across it. A quit event
    // posted before exec() begins stays queued and still ends the loop.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Destroying a std::thread that is still joinable would terminate the program; the join also
    // guarantees that the worker has let go of loop and the caller's captured variables.
    worker.join();
    return result;
}

} // namespace

QString PinStore::pathForHome(const QString &home)
{
    return QDir(home).filePath(QStringLiteral("Data/PhonePin.json"));
}

PinStore::PinStore(QString filePath)
    : m_path(std::move(filePath))
{
    // A missing and a damaged file both give an empty list here; only the damaged one has been
    // reported by read().
    m_records = read().value_or(QList<Record>());
}

QByteArray PinStore::derive(const QString &pin, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

// All or nothing: one bad entry makes the whole file count as damaged, so no partial list is ever
// returned.
std::optional<QList<PinStore::Record>> PinStore::read() const
{
    QFile f(m_path);
    if (!f.exists())
        return std::nullopt;
    const auto damaged = [this](const QString &why) {
        bv::common::log::report(QStringLiteral("手机服务页的 PIN 文件%1无法使用（%2），请在系统设置中重新设置 PIN")
                                    .arg(QDir::toNativeSeparators(m_path), why));
        return std::nullopt;
    };
    if (!f.open(QIODevice::ReadOnly))
        return damaged(f.errorString());
    const QJsonObject top = QJsonDocument::fromJson(f.read(256 * 1024)).object();
    QList<QJsonObject> entries;
    if (top.contains(QStringLiteral("staff"))) {
        for (const QJsonValue &v : top.value(QStringLiteral("staff")).toArray())
            entries.append(v.toObject());
    } else {
        // Text that is not a JSON object also lands here as an empty object; it then has no "kdf"
        // and is refused by the checks below.
        QJsonObject earlier = top;
        earlier.insert(QStringLiteral("name"), kEarlierName);
        entries.append(earlier);
    }
    QList<Record> records;
    for (const QJsonObject &o : entries) {
        Record r;
        r.name = o.value(QStringLiteral("name")).toString();
        // toInt() gives 0 for a missing or non-numeric value: for the iterations that falls below
        // the minimum and is refused, for the digits it means length unknown and is accepted.
        r.iterations = o.value(QStringLiteral("iterations")).toInt();
        r.digits = o.value(QStringLiteral("digits")).toInt();
        r.salt = QByteArray::fromBase64(o.value(QStringLiteral("salt")).toString().toLatin1());
        r.key = QByteArray::fromBase64(o.value(QStringLiteral("key")).toString().toLatin1());
        if (o.value(QStringLiteral("kdf")).toString() != kKdfName || r.iterations < kMinIterations
            || r.iterations > kMaxIterations || r.salt.size() < kSaltBytes || r.key.size() != kKeyBytes
            || !bv::server::desk::isStaffNameText(r.name))
            return damaged(QStringLiteral("内容不完整"));
        records.append(r);
    }
    // Reached with no records when "staff" is an empty array; replace() removes the file instead
    // of writing such a one.
    if (records.isEmpty() || records.size() > kMaxStaff)
        return damaged(QStringLiteral("内容不完整"));
    return records;
}

bool PinStore::write(const QList<Record> &records, QString *error)
{
    QJsonArray staff;
    for (const Record &r : records)
        staff.append(QJsonObject{{QStringLiteral("name"), r.name},
                                 {QStringLiteral("kdf"), kKdfName},
                                 {QStringLiteral("iterations"), r.iterations},
                                 {QStringLiteral("digits"), r.digits},
                                 {QStringLiteral("salt"), QString::fromLatin1(r.salt.toBase64())},
                                 {QStringLiteral("key"), QString::fromLatin1(r.key.toBase64())}});
    // The result is not looked at, since a folder that could not be made shows up as a failed
    // open() just below.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    // The temporary file is made owner-only before anything is written to
    // it, and the rename keeps that.
    const bool ok = f.open(QIODevice::WriteOnly) && f.setPermissions(kOwnerOnly)
                    && f.write(QJsonDocument(QJsonObject{{QStringLiteral("staff"), staff}})
                                   .toJson(QJsonDocument::Compact))
                           >= 0
                    && f.commit();
    // The chain above stops at its first failure; without a successful commit() the temporary file
    // is not renamed, and the former PIN file keeps its content.
    if (!ok) {
        if (error)
            *error = QStringLiteral("无法写入文件%1：%2").arg(QDir::toNativeSeparators(m_path), f.errorString());
        return false;
    }
    // An older file left readable by others (copied in by hand) is closed too.
    QFile::setPermissions(m_path, kOwnerOnly);
    return true;
}

QList<PinStore::Record> PinStore::records() const
{
    // Returns a copy, so callers can run slow derivations on it without holding the lock against
    // other threads.
    std::lock_guard lk(m_lock);
    return m_records;
}

bool PinStore::hasPin() const
{
    std::lock_guard lk(m_lock);
    return !m_records.isEmpty();
}

QList<StaffPin> PinStore::staff() const
{
    QList<StaffPin> list;
    for (const Record &r : records())
        list.append({r.name, r.digits});
    return list;
}

bool PinStore::setStaffPin(const QString &nameText, const QString &pin, QString *error)
{
    const QString name = nameText.trimmed();
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!bv::server::desk::isStaffNameText(name))
        return fail(bv::server::desk::staffNameRule());
    if (!bv::server::desk::isNewPhonePinText(pin))
        return fail(QStringLiteral("新的 PIN 必须是 %1 到 %2 位数字")
                        .arg(bv::server::desk::kMinNewPinDigits)
                        .arg(bv::server::desk::kMaxPinDigits));
    QList<Record> list = records();
    // An index, not an iterator, is kept: it equals list.size() for a new name and picks replace
    // or append further down.
    const qsizetype at = std::find_if(list.begin(), list.end(), [&](const Record &r) { return r.name == name; })
                         - list.begin();
    // The limit concerns new names only: with 32 people stored, one of them can still get a new
    // PIN, while a 33rd name is refused.
    if (at == list.size() && list.size() >= kMaxStaff)
        return fail(QStringLiteral("最多只能设置 %1 名员工").arg(kMaxStaff));

    // The derivations (the others' PINs compared, the new key made) run off
    // the desk's thread.
    struct Made {
        QString sharedWith;
        Record record;
    };
    // Capturing by reference works because offDeskThread() returns only after the work is done.
    const Made made = offDeskThread<Made>([&] {
        Made m;
        // Keys made with different salts cannot be compared directly, so the new PIN is derived
        // with each other person's salt and count. The person's own record is skipped: setting the
        // same PIN again is allowed.
        for (const Record &r : list)
            if (r.name != name && sameBytes(derive(pin, r.salt, r.iterations), r.key)) {
                m.sharedWith = r.name;
                return m;
            }
        m.record.name = name;
        m.record.iterations = kIterations;
        m.record.digits = int(pin.size());
        // Four 32-bit numbers, 16 / 4, fill exactly the 16 bytes of the salt.
        std::array<quint32, kSaltBytes / 4> salt;
        QRandomGenerator::system()->fillRange(salt.data(), salt.size());
        m.record.salt = QByteArray(reinterpret_cast<const char *>(salt.data()), kSaltBytes);
        m.record.key = derive(pin, m.record.salt, m.record.iterations);
        return m;
    });
    if (!made.sharedWith.isEmpty())
        return fail(QStringLiteral("这个 PIN 已经是%1的，请换一个").arg(made.sharedWith));
    if (at < list.size())
        list[at] = made.record;
    else
        list.append(made.record);
    return replace(list, name, error);
}

bool PinStore::replace(const QList<Record> &list, const QString &changed, QString *error)
{
    // The file is changed before m_records, so a failure returns with the old list still in use
    // and nobody signed out.
    if (list.isEmpty()) {
        // No one left: no file, as before any PIN was set.
        if (QFile::exists(m_path) && !QFile::remove(m_path)) {
            if (error)
                *error = QStringLiteral("无法删除文件%1").arg(QDir::toNativeSeparators(m_path));
            return false;
        }
    } else if (!write(list, error)) {
        return false;
    }
    {
        std::lock_guard lk(m_lock);
        m_records = list;
    }
    // Called after the lock is released, so the callback may use hasPin() or match() without
    // deadlock, and after the swap, so the replaced PIN no longer matches by then.
    if (m_onRevoked)
        m_onRevoked(changed);
    return true;
}

bool PinStore::removeStaff(const QString &nameText, QString *error)
{
    const QString name = nameText.trimmed();
    QList<Record> list = records();
    const qsizetype removed = list.removeIf([&](const Record &r) { return r.name == name; });
    // Without this check an unknown name would rewrite the file and trigger the callback for
    // nobody.
    if (removed == 0) {
        if (error)
            *error = QStringLiteral("没有名为“%1”的员工").arg(name);
        return false;
    }
    return replace(list, name, error);
}

std::optional<QString> PinStore::match(const QString &pin) const
{
    if (!bv::server::desk::isPhonePinText(pin))
        return std::nullopt;
    // Every record is derived, the first match kept: the time does not tell
    // whose PIN came nearer.
    std::optional<QString> who;
    // The !who test stands last on purpose: placed first, && would skip the derivations after a
    // match and the time would show its position.
    for (const Record &r : records())
        if (sameBytes(derive(pin, r.salt, r.iterations), r.key) && !who)
            who = r.name;
    return who;
}

} // namespace bv::server::phone
