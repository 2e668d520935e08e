#pragma once
// Who may see the phone page: sessions for a shift opened by a staff PIN,
// and the limits on guessing one.
//
// A session token is 32 bytes from the system's secure random source, sent
// to the phone as 64 hex digits in a cookie scripts cannot read; only its
// SHA-256 is kept here, with the name of the person it belongs to.
//
// Guessing is limited twice, because one machine on a shared LAN can take
// many addresses: five wrong PINs from one address lock that address out
// for a minute, twice as long at each repeat up to an hour (the right PIN
// clears its count); and the whole desk checks at most ten PINs that turn
// out wrong within a minute, from any addresses, refusing every log-in
// beyond that until the minute has passed. A check in progress counts
// against that limit, so concurrent guesses cannot slip past it. Phones
// already signed in keep their sessions.
//
// Called from the web server's threads and the desk's: every member takes
// the one lock. The clock is a seam, so that tests see a lock-out end
// without waiting for it.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>

namespace bv::server::phone {

class PhoneSessions {
public:
    static constexpr qint64 kSessionMs = 12LL * 60 * 60 * 1000;  // a shift
    static constexpr qint64 kLockMs = 60 * 1000;
    static constexpr qint64 kMaxLockMs = 60 * 60 * 1000;
    // A day without a wrong PIN from an address forgets its lock-outs.
    static constexpr qint64 kForgetMs = 24LL * 60 * 60 * 1000;
    static constexpr int kMaxTries = 5;
    static constexpr qint64 kDeskWindowMs = 60 * 1000;
    static constexpr int kDeskMaxFailures = 10;
    // Beyond these the oldest give way, so that no one fills the memory.
    static constexpr int kMaxSessions = 256;
    static constexpr int kMaxAddresses = 4096;

    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    PhoneSessions();
    void setClock(Clock clock);
    qint64 now() const;

    // ---- PIN tries
    enum class Admission { Allowed, AddressLocked, DeskLocked };
    // Before a PIN is checked: whether it may be, and if so a check in
    // progress is counted until noteFailure or noteSuccess. The first
    // refusal of a burst of the desk-wide limit fills *burstReport with the
    // line for the desk.
    Admission admit(const QString &address, QString *burstReport = nullptr);
    bool isLocked(const QString &address) const;
    // Milliseconds until the address or the desk takes PINs again.
    qint64 lockLeftMs(const QString &address) const;
    // Tries left before the lock-out.
    int triesLeft(const QString &address) const;
    // A wrong PIN; true when the address is locked out from now on.
    bool noteFailure(const QString &address);
    void noteSuccess(const QString &address);

    // ---- sessions
    // A new session for a shift of the person named; the token to hand to
    // the phone.
    QByteArray open(const QString &who = {});
    bool isValid(const QByteArray &token) const;
    // The person a valid session belongs to; empty when none.
    QString who(const QByteArray &token) const;
    void close(const QByteArray &token);
    // Ends every session of the person (removed, or a new PIN).
    void closeAllOf(const QString &who);
    void clear();
    int count() const;

private:
    struct Tries {
        int failures = 0;
        int lockouts = 0;
        qint64 lockedUntil = 0;
        qint64 lastFailure = 0;
    };
    struct Session {
        qint64 end = 0;
        QString who;
    };
    struct Failure {
        qint64 at = 0;
        QString address;
    };
    static QByteArray keyOf(const QByteArray &token);
    void dropExpired(qint64 t);
    void dropOldFailures(qint64 t);
    bool deskLocked(qint64 t) const;

    mutable std::mutex m_lock;
    Clock m_clock;
    QHash<QByteArray, Session> m_sessions;   // SHA-256 of the token -> session
    QHash<QString, Tries> m_tries;
    std::deque<Failure> m_failures;          // the desk's wrong PINs of the last minute
    int m_checking = 0;                      // checks admitted and not yet ended
    bool m_burstReported = false;
    int m_burstRefused = 0;
};

} // namespace bv::server::phone
