#pragma once
// Calls and orders on their way into the database. A record the database
// refuses (locked by another program, disk full, I/O error) is not lost: it
// waits, in arrival order, and is posted again on a timer, when the owner
// calls retry() (after a later successful write, at the listener's start)
// and ahead of every newer record, until the database takes it.
//
// Records that arrive together are stored together: post() only queues the
// record, and the records posted during one pass of the event loop go into
// the database in one transaction, with one synchronous commit, as soon as
// the loop comes back. A storm of calls from a full room then costs a
// commit per burst instead of one per call, and no call waits behind a
// hundred others' commits. Until then a record is not stored: it counts as
// neither stored nor waiting, and a normal end of the program stores it.
//
// Waiting records live in a journal file beside the database, rewritten
// atomically at each change, so they survive the end of the program and are
// posted at the next start. Each record gets its number (NewID) in the
// transaction that stores it, so numbers stay unique and follow arrival
// order. Before that transaction commits, the journal notes the number each
// record goes in under; a record found at start with its number and its
// values already in the table landed just before the program ended and is
// not stored again.

#include "server/data/calltable.h"
#include "server/data/saletable.h"
#include "server/net/clientrecord.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace bv::server::net {

class WaitingRecords : public QObject {
    Q_OBJECT
public:
    // journalPath empty: records wait in memory only. Loads the journal.
    WaitingRecords(data::Database &db, QString journalPath, QObject *parent = nullptr);
    ~WaitingRecords() override;

    // Queues the record behind those waiting and returns its provisional id
    // ("#n"); it is stored with the others of its burst once the event loop
    // comes back (stored(), and the id's number), or waits when the database
    // refuses it, and the desk is told why.
    QString post(ClientRecord record);
    // Stores the waiting records and those posted and not yet tried, now;
    // true when none are left.
    bool retry();

    // Records the database refused, waiting to be stored again.
    int count() const { return int(m_queue.size()) - m_fresh; }
    // Records posted and not yet tried.
    int unsent() const { return m_fresh; }
    QList<ClientRecord> records() const { return m_queue.mid(0, count()); }
    QString journalPath() const { return m_journalPath; }

    static constexpr int kRetryIntervalMs = 2000;
    // A burst is stored at once when it grows this long or this old, even
    // before the loop comes back: under a storm that never lets up (the
    // Windows event loop serves socket messages before timers) the loop
    // might not come back for a long time.
    static constexpr int kBurstLimit = 500;
    static constexpr int kBurstAgeMs = 50;
    void setRetryInterval(int ms);
    bool retryScheduled() const;
    // Test seam: runs inside the storing transaction, after the journal has
    // noted the numbers and before the commit.
    void setBeforeCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }

    // The journal file beside a database file.
    static QString journalPathFor(const QString &databaseFile);

signals:
    // A record is in the database under its number.
    void stored(const bv::server::net::ClientRecord &record, const QString &id);
    void countChanged(int count);
    // A record posted during this run has had its first try: id is its
    // record number when it was stored (stored() follows), its provisional
    // id when it waits. Once for each record; those loaded from the journal
    // had theirs in an earlier run.
    void received(const bv::server::net::ClientRecord &record, const QString &id);

private:
    // Stores every waiting record in one transaction; the numbers, or
    // nothing with *reason set.
    std::optional<QStringList> store(QString *reason);
    bool rowExists(const ClientRecord &r);
    void insert(const ClientRecord &r, const QString &id);
    // waited: how many of them had been waiting (reported as such); fresh:
    // how many at the end had their first try.
    void landed(const QList<ClientRecord> &records, const QStringList &ids, int waited, int fresh);
    void load();
    bool writeJournal();
    void journalFailed();
    void scheduleRetry();

    data::Database &m_db;
    // Its own writers: the desk's lists follow these records through the
    // stored() signal, a little later and a burst at a time.
    data::CallTable m_calls;
    data::SaleTable m_sales;
    QString m_journalPath;
    // The waiting records, then the m_fresh posted ones not yet tried.
    QList<ClientRecord> m_queue;
    int m_fresh = 0;
    quint64 m_serial = 0;
    QTimer *m_flush;
    QElapsedTimer m_freshAge; // since the oldest record not yet tried
    QTimer *m_retry;
    QString m_lastReason;          // of the latest refusal reported
    bool m_journalOnDisk = false;  // the file holds records
    bool m_journalStale = false;   // the file does not hold the queue
    bool m_journalReported = false;
    std::function<void()> m_beforeCommit;
};

} // namespace bv::server::net
