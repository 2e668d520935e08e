/*
 * Moves posted records from an in-memory queue into the database and keeps refused ones in a JSON
 * journal meanwhile. post() appends to the queue, and retry(), run by either timer, by the size
 * and age limits or by the owner, hands the whole queue to store(), which is one transaction for
 * all of it. Success goes on to landed(), which empties the queue, removes the journal and emits
 * the signals; refusal writes the journal and starts the repeating timer. The untried records form
 * the tail of the queue, m_fresh long, so the order of the queue and that counter must change
 * together.
 */
#include "server/net/waitingrecords.h"

#include "common/log/problemlog.h"
#include "server/data/database.h"
#include "server/data/recordnumbers.h"
#include "server/data/dbfailure.h"
#include "server/net/shortlockwait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTimer>

#include <sqlite3.h>

namespace bv::server::net {

using data::dbFailureText;

namespace {

// load() sets a journal with another version aside as unreadable, so raising this number also
// shuts out records still waiting in existing files.
constexpr int kJournalVersion = 1;

QJsonObject toJson(const ClientRecord &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), r.kind == ClientRecord::Kind::Call ? QStringLiteral("call") : QStringLiteral("sale"));
    o.insert(QStringLiteral("host"), r.host);
    o.insert(QStringLiteral("address"), r.address);
    o.insert(QStringLiteral("date"), data::dateTimeToStorage(r.date));
    if (r.kind == ClientRecord::Kind::Call) {
        o.insert(QStringLiteral("ctype"), r.ctype);
    } else {
        o.insert(QStringLiteral("gid"), r.gid);
        o.insert(QStringLiteral("quantity"), r.quantity);
        o.insert(QStringLiteral("remark"), r.remark);
        // Ten-thousandths as text: exact, whatever JSON makes of numbers.
        if (r.price.metaType() == QMetaType::fromType<data::Money>())
            o.insert(QStringLiteral("price"), QString::number(r.price.value<data::Money>().units));
    }
    // Present once store() has noted a number for the record; load() brings it back so that
    // rowExists() can look for that row.
    if (!r.landingId.isEmpty())
        o.insert(QStringLiteral("landing"), r.landingId);
    return o;
}

std::optional<ClientRecord> fromJson(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    ClientRecord r;
    const QString kind = o.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("call"))
        r.kind = ClientRecord::Kind::Call;
    else if (kind == QLatin1String("sale"))
        r.kind = ClientRecord::Kind::Sale;
    else
        return std::nullopt;
    r.host = o.value(QStringLiteral("host")).toString();
    r.address = o.value(QStringLiteral("address")).toString();
    r.date = data::storageToDateTime(o.value(QStringLiteral("date")).toString());
    if (!r.date.isValid())
        return std::nullopt;
    r.ctype = o.value(QStringLiteral("ctype")).toString();
    r.gid = o.value(QStringLiteral("gid")).toString();
    const QJsonValue q = o.value(QStringLiteral("quantity"));
    // toInt(-1) yields -1 for a number that is no whole int, so 2.5 is refused just like -3, while
    // 0 passes.
    if (r.kind == ClientRecord::Kind::Sale && (!q.isDouble() || q.toInt(-1) < 0))
        return std::nullopt;
    r.quantity = q.toInt();
    r.remark = o.value(QStringLiteral("remark")).toString();
    bool priceOk = false;
    const qint64 units = o.value(QStringLiteral("price")).toString().toLongLong(&priceOk);
    if (priceOk)
        r.price = QVariant::fromValue(data::Money{units});
    r.landingId = o.value(QStringLiteral("landing")).toString();
    return r;
}

} // namespace

QString WaitingRecords::journalPathFor(const QString &databaseFile)
{
    // The empty path switches the journal off: load() and writeJournal() both return early on it.
    if (databaseFile.isEmpty())
        return {};
    return QFileInfo(databaseFile).absoluteDir().filePath(QStringLiteral("WaitingRecords.json"));
}

WaitingRecords::WaitingRecords(data::Database &db, QString journalPath, QObject *parent)
    : QObject(parent), m_db(db), m_calls(db), m_sales(db), m_journalPath(std::move(journalPath)),
      m_flush(new QTimer(this)), m_retry(new QTimer(this))
{
    // Zero: the burst is what arrived during one pass of the event loop;
    // nothing is held back waiting for company.
    m_flush->setSingleShot(true);
    m_flush->setInterval(0);
    connect(m_flush, &QTimer::timeout, this, &WaitingRecords::retry);
    m_retry->setInterval(kRetryIntervalMs);
    connect(m_retry, &QTimer::timeout, this, &WaitingRecords::retry);
    // Comes last because load() may start m_retry, which must have its interval and connection by
    // then.
    load();
}

WaitingRecords::~WaitingRecords()
{
    // Records of the last burst are stored before the program ends; whoever
    // listened to stored() may already be gone.
    if (m_fresh > 0) {
        const QSignalBlocker quiet(this);
        retry();
    }
    // A journal that could not be written earlier gets a last chance.
    if (m_journalStale)
        writeJournal();
}

void WaitingRecords::setRetryInterval(int ms)
{
    m_retry->setInterval(ms);
}

bool WaitingRecords::retryScheduled() const
{
    return m_retry->isActive();
}

void WaitingRecords::scheduleRetry()
{
    // A timer already running is left alone; restarting it at each refusal would push the next try
    // further away under steady traffic.
    if (count() > 0 && !m_retry->isActive())
        m_retry->start();
}

// ---------------------------------------------------------------- posting

QString WaitingRecords::post(ClientRecord record)
{
    record.provisionalId = QLatin1Char('#') + QString::number(++m_serial);
    // A number left over from elsewhere could make store() take the new record for one that is
    // already in the table.
    record.landingId.clear();
    m_queue.append(record);
    if (++m_fresh == 1)
        m_freshAge.start();
    // Here the store runs inside post(), so received() and stored() can be emitted before the
    // caller has the provisional id in hand; the record they carry holds it. Otherwise the zero
    // timer is started once per burst and not restarted by later posts.
    if (m_fresh >= kBurstLimit || m_freshAge.elapsed() >= kBurstAgeMs)
        retry();
    else if (!m_flush->isActive())
        m_flush->start();
    return record.provisionalId;
}

bool WaitingRecords::retry()
{
    m_flush->stop();
    if (m_queue.isEmpty()) {
        m_retry->stop();
        return true;
    }
    // Both counts are taken before m_fresh changes, since count() depends on it: a queue of 5 with
    // 2 fresh gives waited 3 and fresh 2.
    const int waited = count();
    const int fresh = m_fresh;
    QString reason;
    if (const auto ids = store(&reason)) {
        // Reset before landed() empties the queue and emits; with 2 left here, a slot asking for
        // count() would get -2.
        m_fresh = 0;
        landed(m_queue, *ids, waited, fresh);
        return true;
    }
    // Refused: the fresh records wait with the others, in the journal too.
    m_fresh = 0;
    // A repeated refusal without new records leaves the journal's list of records as it was, so
    // the file is rewritten only for fresh records or when an earlier write failed.
    if ((fresh > 0 || m_journalStale) && !writeJournal())
        journalFailed();
    if (fresh > 0) {
        // The reason is empty when store() stepped back from an open transaction; the records then
        // wait without a report.
        if (!reason.isEmpty()) {
            const QString what = fresh == 1 ? describeRecord(m_queue.constLast())
                                            : QStringLiteral("%1 条呼叫和订单").arg(fresh);
            common::log::report(
                QStringLiteral("%1未能存入数据库（%2），已留待保存，将自动重试").arg(what, reason));
            m_lastReason = reason;
        }
        // A copy, because a slot may post() and change m_queue while the loop below is emitting.
        const QList<ClientRecord> heldNow = m_queue.mid(m_queue.size() - fresh);
        emit countChanged(count());
        for (const ClientRecord &r : heldNow)
            emit received(r, r.provisionalId);
    } else if (!reason.isEmpty() && reason != m_lastReason) {
        // Reported only when the reason differs from the last one, otherwise a lasting lock would
        // add a line at every timer tick.
        common::log::report(QStringLiteral("待保存的 %1 条记录仍未能存入数据库（%2），将自动重试").arg(count()).arg(reason));
        m_lastReason = reason;
    }
    scheduleRetry();
    return false;
}

// On success the list has one number for each queued record, in queue order; the landing notes and
// landed() match the two by index. A refusal leaves the queue's records in place for the next try.
std::optional<QStringList> WaitingRecords::store(QString *reason)
{
    sqlite3 *h = m_db.handle();
    // A transaction of the desk's own is open on the connection (this runs
    // from the event loop, so that is rare): later, not now.
    if (!sqlite3_get_autocommit(h))
        return std::nullopt;
    const ShortLockWait wait(h);
    QStringList ids;
    try {
        m_db.begin();
        for (const ClientRecord &r : std::as_const(m_queue)) {
            // The number alone proves nothing, since another record may have taken it after a
            // commit that failed; rowExists() compares the values too.
            if (!r.landingId.isEmpty() && rowExists(r)) {
                ids.append(r.landingId); // stored just before the program ended
                continue;
            }
            const QString id = data::RecordNumbers(m_db).next(r.prefix());
            insert(r, id);
            ids.append(id);
        }
        // Without a file there is nothing that the next start could post again, so the usual burst
        // goes in without touching the journal.
        if (m_journalOnDisk) {
            // A crash between the commit and the journal's next rewrite must
            // not post these again at the next start.
            for (qsizetype i = 0; i < m_queue.size(); ++i)
                m_queue[i].landingId = ids.at(i);
            if (!writeJournal()) {
                // The old file lacks the new numbers, and after a crash it would bring the stored
                // records in twice. It goes before the commit, and the stale mark makes retry()
                // write it anew if the commit fails.
                QFile::remove(m_journalPath);
                m_journalOnDisk = false;
                m_journalStale = true;
            }
        }
        // An exception from the hook takes the same path as a database refusal: rollback, and the
        // records stay queued.
        if (m_beforeCommit)
            m_beforeCommit();
        m_db.commit();
        return ids;
    } catch (const std::exception &e) {
        *reason = dbFailureText(h, e);
    } catch (...) {
        *reason = QStringLiteral("未知错误");
    }
    // SQLite ends the transaction by itself on some errors, such as a full disk, and autocommit is
    // then on again with nothing left to roll back.
    if (!sqlite3_get_autocommit(h))
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::nullopt;
}

bool WaitingRecords::rowExists(const ClientRecord &r)
{
    if (r.kind == ClientRecord::Kind::Call)
        return m_calls.holds(r.landingId, r.host, r.address, r.ctype, r.date);
    return m_sales.holds(r.landingId, r.gid, r.quantity, r.address, r.host, r.date, r.remark);
}

void WaitingRecords::insert(const ClientRecord &r, const QString &id)
{
    if (r.kind == ClientRecord::Kind::Call)
        m_calls.record(id, r.host, r.address, r.ctype, r.date);
    else
        m_sales.record(id, r.gid, r.quantity, r.address, r.host, r.date, r.remark, r.price);
}

void WaitingRecords::landed(const QList<ClientRecord> &records, const QStringList &ids, int waited, int fresh)
{
    // retry() passes m_queue itself as records, so the next line would empty the parameter too.
    // The copy also keeps the loop steady when a slot posts a new record.
    const QList<ClientRecord> done = records;
    m_queue = {}; // the capacity of the largest burst goes too
    m_retry->stop();
    m_lastReason.clear();
    if (m_journalOnDisk || m_journalStale)
        writeJournal(); // removes the file
    if (waited > 0) {
        common::log::report(QStringLiteral("待保存的 %1 条记录已存入数据库").arg(waited));
        emit countChanged(0);
    }
    for (qsizetype i = 0; i < done.size(); ++i) {
        // With 5 records and fresh 2, indexes 3 and 4 emit received() before stored(); the first
        // three had their first try earlier.
        if (i >= done.size() - fresh)
            emit received(done.at(i), ids.at(i));
        emit stored(done.at(i), ids.at(i));
    }
}

// ---------------------------------------------------------------- journal

void WaitingRecords::load()
{
    if (m_journalPath.isEmpty() || !QFile::exists(m_journalPath))
        return;
    QFile f(m_journalPath);
    QList<ClientRecord> loaded;
    bool ok = f.open(QIODevice::ReadOnly);
    if (ok) {
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        f.close();
        const QJsonArray list = doc.object().value(QStringLiteral("records")).toArray();
        ok = doc.isObject() && doc.object().value(QStringLiteral("version")).toInt() == kJournalVersion;
        for (const QJsonValue &v : list) {
            const auto r = fromJson(v);
            if (!r) {
                // One bad entry rejects the file as a whole; the entries read before it are
                // dropped from memory and stay in the renamed file.
                ok = false;
                break;
            }
            loaded.append(*r);
        }
    }
    if (!ok) {
        // Kept aside, never overwritten: someone may still recover it.
        const QString aside = m_journalPath + QStringLiteral(".damaged-")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        QFile::rename(m_journalPath, aside);
        common::log::report(QStringLiteral("待保存记录文件 %1 无法读取，已改名为 %2 保留")
                        .arg(QDir::toNativeSeparators(m_journalPath), QDir::toNativeSeparators(aside)));
        return;
    }
    for (ClientRecord &r : loaded) {
        // Provisional ids are not kept in the journal, so each loaded record gets a new one.
        // m_fresh stays 0, which makes these count as waiting and keeps received() from being
        // emitted for them.
        r.provisionalId = QLatin1Char('#') + QString::number(++m_serial);
        m_queue.append(r);
    }
    m_journalOnDisk = true;
    if (!m_queue.isEmpty()) {
        common::log::report(QStringLiteral("上次退出时有 %1 条记录未存入数据库，将自动补存").arg(count()));
        scheduleRetry();
    }
}

// Brings the file in line with the queue: no file for an empty queue, a full rewrite otherwise.
// False means the file differs from the queue, and m_journalStale then stays set until a later
// call succeeds.
bool WaitingRecords::writeJournal()
{
    if (m_journalPath.isEmpty()) {
        m_journalStale = false;
        return true;
    }
    if (m_queue.isEmpty()) {
        if (QFile::exists(m_journalPath) && !QFile::remove(m_journalPath)) {
            m_journalStale = true;
            return false;
        }
        m_journalOnDisk = false;
        m_journalStale = false;
        return true;
    }
    QJsonArray list;
    for (const ClientRecord &r : std::as_const(m_queue))
        list.append(toJson(r));
    QJsonObject doc;
    doc.insert(QStringLiteral("version"), kJournalVersion);
    doc.insert(QStringLiteral("records"), list);
    // Written to a temporary file and renamed over the old one: a crash
    // leaves either the old journal or the new one, never half of one.
    QSaveFile f(m_journalPath);
    // A failed write leaves the previous journal in place, which is why m_journalOnDisk is not
    // touched here.
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(doc).toJson()) < 0 || !f.commit()) {
        m_journalStale = true;
        return false;
    }
    m_journalOnDisk = true;
    m_journalStale = false;
    // Arms the report again, so a new failure after a good write is told once more.
    m_journalReported = false;
    return true;
}

void WaitingRecords::journalFailed()
{
    if (m_journalReported)
        return;
    m_journalReported = true;
    common::log::report(QStringLiteral("待保存记录无法写入文件 %1，退出程序会丢失这些记录")
                    .arg(QDir::toNativeSeparators(m_journalPath)));
}

} // namespace bv::server::net
