#pragma once
// The Call table: one row per call from a machine, numbered "C…", open
// until someone takes it (CTAKEN), at the desk or on a phone; who took it
// (CBY), when (CTAKENDATE) and the reply the machine was sent (CREPLY) stay
// with the call.

#include "server/data/storedtable.h"

#include <QDateTime>

#include <optional>

namespace bv::server::data {

class CallTable : public StoredTable {
    Q_OBJECT
public:
    explicit CallTable(Database &db, QObject *parent = nullptr);

    // Stores an open call under its record number. Returns its rowid.
    qint64 record(const QString &cid, const QString &host, const QString &ip, const QString &type,
                  const QDateTime &when);
    // True when a call with exactly these values is stored: a call the
    // listener wrote just before the program ended is not stored twice.
    bool holds(const QString &cid, const QString &host, const QString &ip, const QString &type,
               const QDateTime &when) const;
    // The clean-up at the listener's start: the calls of the day `days`
    // days before today (of that one day, as the desk has always done).
    void removeDaysOld(int days);

    struct Call {
        qint64 rowid = -1;
        QString cid;
        QString host;
        QString ip;
        QString type;
        QDateTime date;
        bool taken = false;
        QString by;          // empty when not known (calls of earlier versions)
        QDateTime takenDate; // invalid when not known
        QString reply;
    };
    // The first call with this number in the whole table; nullopt when
    // there is none.
    std::optional<Call> find(const QString &cid) const;
    // Today's open calls (by the database's clock), oldest first: their
    // numbers and times only, what a frequent look needs.
    struct Open {
        qint64 rowid = -1;
        QString cid;
        QDateTime date;
    };
    QList<Open> openTodayTimes() const;
    // The calls in these rows, in the order of their times.
    QList<Call> inRows(const QList<qint64> &rowids) const;
    int openTodayCount() const;

    // Marks an open call taken by `by` at `when`, with the reply sent to the
    // machine (empty: the standard acknowledgement). One statement checks
    // and marks, so of two takers at once only the first changes anything;
    // false, changing nothing, when the call was taken already or is gone.
    bool take(qint64 rowid, const QString &by, const QDateTime &when, const QString &reply = {});
    // A later reply to a call `by` took: replaces the stored reply. False,
    // changing nothing, when the call is open, gone, or someone else took it.
    bool setReply(qint64 rowid, const QString &by, const QString &reply);

private:
    static QString openTodayCondition();
    QList<Call> calls(const QString &where, const QVariantList &params) const;
};

} // namespace bv::server::data
