#pragma once
// Who may see the phone page: sessions for a shift opened by the right PIN,
// and the lock-out of an address that keeps guessing.
//
// A session token is 32 bytes from the system's secure random source, sent
// to the phone as 64 hex digits in a cookie scripts cannot read; only its
// SHA-256 is kept here. Five wrong PINs from one address lock that address
// out for a minute; the right PIN clears its count. The clock is a seam, so
// that tests see a lock-out end without waiting for it.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace bv::server::phone {

class PhoneSessions {
public:
    static constexpr qint64 kSessionMs = 12LL * 60 * 60 * 1000;  // a shift
    static constexpr qint64 kLockMs = 60 * 1000;
    static constexpr int kMaxTries = 5;
    // Beyond these the oldest give way, so that no one fills the memory.
    static constexpr int kMaxSessions = 256;
    static constexpr int kMaxAddresses = 4096;

    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    PhoneSessions();
    void setClock(Clock clock) { m_clock = std::move(clock); }
    qint64 now() const { return m_clock(); }

    // ---- PIN tries
    bool isLocked(const QString &address) const;
    // Tries left before the lock-out.
    int triesLeft(const QString &address) const;
    // A wrong PIN; true when the address is locked out from now on.
    bool noteFailure(const QString &address);
    void noteSuccess(const QString &address);

    // ---- sessions
    // A new session for a shift; the token to hand to the phone.
    QByteArray open();
    bool isValid(const QByteArray &token) const;
    void close(const QByteArray &token);
    void clear();
    int count() const { return int(m_sessions.size()); }

private:
    struct Tries {
        int failures = 0;
        qint64 lockedUntil = 0;
        qint64 lastFailure = 0;
    };
    static QByteArray keyOf(const QByteArray &token);
    void dropExpired();

    Clock m_clock;
    QHash<QByteArray, qint64> m_sessions;   // SHA-256 of the token -> end
    QHash<QString, Tries> m_tries;
};

} // namespace bv::server::phone
