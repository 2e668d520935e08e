#include "server/phone/phonesessions.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <array>

namespace bv::server::phone {

namespace {

qint64 steadyMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

PhoneSessions::PhoneSessions()
    : m_clock(steadyMs)
{
}

bool PhoneSessions::isLocked(const QString &address) const
{
    const auto it = m_tries.constFind(address);
    return it != m_tries.cend() && it->lockedUntil > now();
}

int PhoneSessions::triesLeft(const QString &address) const
{
    const auto it = m_tries.constFind(address);
    if (it == m_tries.cend())
        return kMaxTries;
    if (it->lockedUntil > now())
        return 0;
    return kMaxTries - it->failures;
}

bool PhoneSessions::noteFailure(const QString &address)
{
    const qint64 t = now();
    if (!m_tries.contains(address) && m_tries.size() >= kMaxAddresses) {
        // Forget the address that failed longest ago, unless it is locked.
        auto oldest = m_tries.end();
        for (auto it = m_tries.begin(); it != m_tries.end(); ++it)
            if (it->lockedUntil <= t && (oldest == m_tries.end() || it->lastFailure < oldest->lastFailure))
                oldest = it;
        if (oldest != m_tries.end())
            m_tries.erase(oldest);
    }
    Tries &tries = m_tries[address];
    if (tries.lockedUntil != 0 && tries.lockedUntil <= t)
        tries = {};   // a lock-out that ended starts a fresh count
    tries.lastFailure = t;
    if (++tries.failures >= kMaxTries) {
        tries.failures = kMaxTries;
        tries.lockedUntil = t + kLockMs;
        return true;
    }
    return false;
}

void PhoneSessions::noteSuccess(const QString &address)
{
    m_tries.remove(address);
}

QByteArray PhoneSessions::keyOf(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

void PhoneSessions::dropExpired()
{
    const qint64 t = now();
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it.value() <= t ? m_sessions.erase(it) : std::next(it);
}

QByteArray PhoneSessions::open()
{
    dropExpired();
    if (m_sessions.size() >= kMaxSessions) {
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it.value() < oldest.value())
                oldest = it;
        m_sessions.erase(oldest);
    }
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray token =
        QByteArray(reinterpret_cast<const char *>(words.data()), int(sizeof(words))).toHex();
    m_sessions.insert(keyOf(token), now() + kSessionMs);
    return token;
}

bool PhoneSessions::isValid(const QByteArray &token) const
{
    if (token.size() != 64)
        return false;
    const auto it = m_sessions.constFind(keyOf(token));
    return it != m_sessions.cend() && it.value() > now();
}

void PhoneSessions::close(const QByteArray &token)
{
    m_sessions.remove(keyOf(token));
}

void PhoneSessions::clear()
{
    m_sessions.clear();
    m_tries.clear();
}

} // namespace bv::server::phone
