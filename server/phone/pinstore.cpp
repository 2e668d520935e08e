#include "server/phone/pinstore.h"

#include "common/log/problemlog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>

#include <array>

namespace bv::server::phone {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QString kKdfName = QStringLiteral("pbkdf2-sha256");
// A file that asks for fewer would be a weakened copy; more than this would
// hold the desk up for seconds at every log-in.
constexpr int kMinIterations = 10000;
constexpr int kMaxIterations = 10000000;

// Equal length and equal bytes, in time that depends on the length only.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

} // namespace

QString PinStore::pathForHome(const QString &home)
{
    return QDir(home).filePath(QStringLiteral("Data/PhonePin.json"));
}

PinStore::PinStore(QString filePath)
    : m_path(std::move(filePath))
{
    m_record = read();
}

QByteArray PinStore::derive(const QString &pin, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

std::optional<PinStore::Record> PinStore::read() const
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
    const QJsonObject o = QJsonDocument::fromJson(f.read(4096)).object();
    Record r;
    r.iterations = o.value(QStringLiteral("iterations")).toInt();
    r.salt = QByteArray::fromBase64(o.value(QStringLiteral("salt")).toString().toLatin1());
    r.key = QByteArray::fromBase64(o.value(QStringLiteral("key")).toString().toLatin1());
    if (o.value(QStringLiteral("kdf")).toString() != kKdfName || r.iterations < kMinIterations
        || r.iterations > kMaxIterations || r.salt.size() < kSaltBytes || r.key.size() != kKeyBytes)
        return damaged(QStringLiteral("内容不完整"));
    return r;
}

bool PinStore::setPin(const QString &pin, QString *error)
{
    if (!bv::server::desk::isPhonePinText(pin)) {
        if (error)
            *error = QStringLiteral("PIN 必须是 4 到 8 位数字");
        return false;
    }
    Record r;
    r.iterations = kIterations;
    std::array<quint32, kSaltBytes / 4> salt;
    QRandomGenerator::system()->fillRange(salt.data(), salt.size());
    r.salt = QByteArray(reinterpret_cast<const char *>(salt.data()), kSaltBytes);
    r.key = derive(pin, r.salt, r.iterations);

    QJsonObject o;
    o.insert(QStringLiteral("kdf"), kKdfName);
    o.insert(QStringLiteral("iterations"), r.iterations);
    o.insert(QStringLiteral("salt"), QString::fromLatin1(r.salt.toBase64()));
    o.insert(QStringLiteral("key"), QString::fromLatin1(r.key.toBase64()));

    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    // The temporary file is made owner-only before anything is written to
    // it, and the rename keeps that.
    const bool ok = f.open(QIODevice::WriteOnly) && f.setPermissions(kOwnerOnly)
                    && f.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) >= 0 && f.commit();
    if (!ok) {
        if (error)
            *error = QStringLiteral("无法写入文件%1：%2").arg(QDir::toNativeSeparators(m_path), f.errorString());
        return false;
    }
    // An older file left readable by others (copied in by hand) is closed too.
    QFile::setPermissions(m_path, kOwnerOnly);
    m_record = r;
    return true;
}

bool PinStore::matches(const QString &pin) const
{
    if (!m_record || !bv::server::desk::isPhonePinText(pin))
        return false;
    return sameBytes(derive(pin, m_record->salt, m_record->iterations), m_record->key);
}

} // namespace bv::server::phone
