/*
 * Decides whether a PIN may be checked and keeps the sessions of those signed in. A log-in runs
 * admit(), the caller's check, then noteFailure() or noteSuccess(); open() hands out the token
 * that isValid() and who() look up later. Failures feed both a count per address and a queue for
 * the whole desk. Public methods lock a non-recursive mutex, so they must not call each other, and
 * the helpers that touch state expect it held.
 */
#include "server/phone/phonesessions.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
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

void PhoneSessions::setClock(Clock clock)
{
    std::lock_guard lk(m_lock);
    m_clock = std::move(clock);
}

qint64 PhoneSessions::now() const
{
    std::lock_guard lk(m_lock);
    return m_clock();
}

// ---- PIN tries -------------------------------------------------------------

void PhoneSessions::dropOldFailures(qint64 t)
{
    // Failures are queued in clock order, so the loop may stop at the first recent one. One noted
    // at 5000 goes once t reaches 65000.
    while (!m_failures.empty() && m_failures.front().at + kDeskWindowMs <= t)
        m_failures.pop_front();
}

bool PhoneSessions::deskLocked(qint64 t) const
{
    // Old entries are skipped here, not dropped, because const callers such as lockLeftMs() may
    // find some still queued. With 7 recent failures and 3 checks running the sum is 10, and the
    // desk is locked.
    int recent = 0;
    for (const Failure &f : m_failures)
        recent += f.at + kDeskWindowMs > t ? 1 : 0;
    return recent + m_checking >= kDeskMaxFailures;
}

PhoneSessions::Admission PhoneSessions::admit(const QString &address, QString *burstReport)
{
    std::lock_guard lk(m_lock);
    const qint64 t = m_clock();
    dropOldFailures(t);
    const auto it = m_tries.constFind(address);
    if (it != m_tries.cend() && it->lockedUntil > t)
        return Admission::AddressLocked;
    if (deskLocked(t)) {
        ++m_burstRefused;
        if (!m_burstReported) {
            m_burstReported = true;
            QSet<QString> addresses;
            for (const Failure &f : m_failures)
                addresses.insert(f.address);
            addresses.insert(address);
            if (burstReport)
                *burstReport = QStringLiteral("手机服务页：1 分钟内 PIN 错误 %1 次，来自 %2 个地址，暂停登录到这一分钟结束")
                                   .arg(int(m_failures.size()) + m_burstRefused)
                                   .arg(addresses.size());
        }
        return Admission::DeskLocked;
    }
    m_burstReported = false;
    m_burstRefused = 0;
    // Counted under the same lock as the test above, so two threads cannot both take the last
    // place. Without a matching noteFailure() or noteSuccess() the place stays taken until
    // clear().
    ++m_checking;
    return Admission::Allowed;
}

bool PhoneSessions::isLocked(const QString &address) const
{
    std::lock_guard lk(m_lock);
    const auto it = m_tries.constFind(address);
    return it != m_tries.cend() && it->lockedUntil > m_clock();
}

qint64 PhoneSessions::lockLeftMs(const QString &address) const
{
    std::lock_guard lk(m_lock);
    const qint64 t = m_clock();
    qint64 left = 0;
    const auto it = m_tries.constFind(address);
    if (it != m_tries.cend())
        left = std::max<qint64>(0, it->lockedUntil - t);
    // A place frees up when the oldest failure leaves the window: noted at 10000, it leaves 40000
    // ms to wait at t = 30000.
    if (deskLocked(t) && !m_failures.empty())
        left = std::max(left, m_failures.front().at + kDeskWindowMs - t);
    return left;
}

int PhoneSessions::triesLeft(const QString &address) const
{
    std::lock_guard lk(m_lock);
    const auto it = m_tries.constFind(address);
    if (it == m_tries.cend())
        return kMaxTries;
    if (it->lockedUntil > m_clock())
        return 0;
    return kMaxTries - it->failures;
}

bool PhoneSessions::noteFailure(const QString &address)
{
    std::lock_guard lk(m_lock);
    const qint64 t = m_clock();
    // clear() may have zeroed the count while this check was running, so it must not go below
    // zero.
    m_checking = std::max(0, m_checking - 1);
    dropOldFailures(t);
    m_failures.push_back({t, address});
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
    // Clears the lock-out history too. A lock-out lasts an hour at most, so this never cuts one
    // short.
    if (tries.lastFailure != 0 && t - tries.lastFailure > kForgetMs)
        tries = {};
    if (tries.lockedUntil != 0 && tries.lockedUntil <= t) {
        // A lock-out that ended starts a fresh count; the next one lasts
        // longer.
        tries.failures = 0;
        tries.lockedUntil = 0;
    }
    tries.lastFailure = t;
    if (++tries.failures >= kMaxTries) {
        // A check admitted before the lock-out can still fail during it; the count then stays at 5
        // and the address is locked again.
        tries.failures = kMaxTries;
        // Gives 60000 ms, then 120000, and so on; the seventh would be 3840000 and is cut to
        // 3600000. The inner limit keeps the shift small however many lock-outs follow.
        const qint64 lock = std::min(kMaxLockMs, kLockMs << std::min(tries.lockouts, 6));
        tries.lockedUntil = t + lock;
        ++tries.lockouts;
        return true;
    }
    return false;
}

void PhoneSessions::noteSuccess(const QString &address)
{
    std::lock_guard lk(m_lock);
    m_checking = std::max(0, m_checking - 1);
    m_tries.remove(address);
}

// ---- sessions ----------------------------------------------------------------

QByteArray PhoneSessions::keyOf(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

void PhoneSessions::dropExpired(qint64 t)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it->end <= t ? m_sessions.erase(it) : std::next(it);
}

QByteArray PhoneSessions::open(const QString &who)
{
    std::lock_guard lk(m_lock);
    const qint64 t = m_clock();
    dropExpired(t);
    // All sessions last equally long, so the one that ends first is also the one opened first.
    if (m_sessions.size() >= kMaxSessions) {
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it->end < oldest->end)
                oldest = it;
        m_sessions.erase(oldest);
    }
    // Eight 32-bit words make 32 bytes, hence the 64 hex digits that isValid() and who() require.
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray token =
        QByteArray(reinterpret_cast<const char *>(words.data()), int(sizeof(words))).toHex();
    m_sessions.insert(keyOf(token), Session{t + kSessionMs, who});
    return token;
}

bool PhoneSessions::isValid(const QByteArray &token) const
{
    // A token of the wrong length is turned down before any hashing or locking.
    if (token.size() != 64)
        return false;
    std::lock_guard lk(m_lock);
    const auto it = m_sessions.constFind(keyOf(token));
    return it != m_sessions.cend() && it->end > m_clock();
}

QString PhoneSessions::who(const QByteArray &token) const
{
    if (token.size() != 64)
        return {};
    std::lock_guard lk(m_lock);
    const auto it = m_sessions.constFind(keyOf(token));
    // A valid session opened without a name also gives an empty string, so only isValid() tells
    // the two apart.
    return it != m_sessions.cend() && it->end > m_clock() ? it->who : QString();
}

void PhoneSessions::close(const QByteArray &token)
{
    std::lock_guard lk(m_lock);
    m_sessions.remove(keyOf(token));
}

void PhoneSessions::closeAllOf(const QString &who)
{
    std::lock_guard lk(m_lock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it->who == who ? m_sessions.erase(it) : std::next(it);
}

void PhoneSessions::clear()
{
    std::lock_guard lk(m_lock);
    m_sessions.clear();
    m_tries.clear();
    m_failures.clear();
    m_checking = 0;
    m_burstReported = false;
    m_burstRefused = 0;
}

int PhoneSessions::count() const
{
    std::lock_guard lk(m_lock);
    // Expired sessions are removed only by open(), so some may still be counted here.
    return int(m_sessions.size());
}

} // namespace bv::server::phone
