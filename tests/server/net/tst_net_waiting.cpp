// A database that refuses writes (another program holds its write lock):
// calls and orders are still announced and shown, the desk sees the problem
// at once, and the records land after the lock is released, in order,
// exactly once.

#include "dblock.h"
#include "netfixture.h"

#include "common/log/problemlog.h"

#include "server/net/waitingrecords.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>

#include <algorithm>

using namespace bv::common;
using namespace bv::server::net;
using namespace bv::server::net::test;

namespace {
// Lines within a tip are separated by a bare carriage return, without a line feed.
const QString CR = QStringLiteral("\r");
} // namespace

// Every test gets a fixture of its own, with server core, database, desk and announcer. The usual
// course is to hold a DbLock on the database file, send datagrams as a client, check what the desk
// is shown and told, then release the lock and wait for the rows. Record numbers therefore start
// at 1 in each test.
class TestNetWaiting : public QObject {
    Q_OBJECT
    std::unique_ptr<CoreFixture> f;

    QString dbPath() const { return f->db->filePath(); }

private slots:
    void init()
    {
        f = std::make_unique<CoreFixture>();
        // Set before the server starts, so that its first problems already go to the log in this
        // test's own home.
        bv::common::log::ProblemLog::instance().setFile(bv::common::log::logPathForHome(f->dir.path()));
        QVERIFY(f->start());
    }
    void cleanup()
    {
        // The fixture goes first, so that anything reported while the server shuts down still has
        // its log file. The log is a single instance that outlives the test, and must not keep
        // pointing into this home afterwards.
        f.reset();
        bv::common::log::ProblemLog::instance().setFile({});
    }

    void lockedDatabaseStillAnnouncesAndKeepsTheRecords()
    {
        // The order's tip takes the article's name and unit from this row, so it has to be written
        // before the lock is taken.
        f->db->exec("insert into Goods (GID, GTYPE, GNAME, GUNIT, GHIDE) values ('G0000000001', 'a', ?, ?, 0)",
                    {QStringLiteral("可乐"), QStringLiteral("瓶")});
        auto c = f->client();
        QVERIFY(c);
        c->logon("pc07");
        // A log-on is answered with three datagrams. Waiting for them makes sure the name pc07 is
        // on record before the lock, which is where the tips and rows below get it from.
        QVERIFY(c->waitDatagrams(3));
        // The log-on produced a tip of its own; without clearing it, the indexes 0 to 2 below
        // would be off by one.
        f->desk.tips.clear();
        QSignalSpy reports(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);

        DbLock lock(dbPath());
        QVERIFY(lock.held());
        c->datagram("BellCall", "@CWG#");
        c->datagram("BellCall", "@CTXT#" + gbk("来杯热水"));
        // An order is the article's number, then # and the quantity, then $ and the remark in GBK.
        c->datagram("BellSale", "@G0000000001#2$" + gbk("加冰"));

        // Spoken and shown at once, whatever the database does.
        QTRY_COMPARE_WITH_TIMEOUT(f->desk.tips.size(), 3, 10000);
        // Three messages but one spoken announcement: the text call and the order appear at the
        // desk only.
        QCOMPARE(f->announcer.requests.size(), 1);
        QCOMPARE(f->announcer.requests.first().hosts, QStringLiteral("pc07"));
        QCOMPARE(f->announcer.requests.first().kind, QStringLiteral("CWG"));
        QCOMPARE(f->desk.tips.at(0).title, QStringLiteral("呼叫网管"));
        QCOMPARE(f->desk.tips.at(1).title, QStringLiteral("文字呼叫"));
        QCOMPARE(f->desk.tips.at(2).title, QStringLiteral("购买通知"));
        QCOMPARE(f->desk.tips.at(2).text, QStringLiteral("机号:pc07购买以下商品:") + CR + QStringLiteral("商品名称:可乐")
                                              + CR + QStringLiteral("数量:2瓶") + CR + QStringLiteral("备注:加冰"));
        // The desk is told, in Chinese, with the machine; and in the log file.
        QVERIFY(!reports.isEmpty());
        const QString first = reports.first().first().toString();
        QVERIFY2(first.contains(QStringLiteral("pc07")) && first.contains(QStringLiteral("数据库")), qPrintable(first));
        QFile logFile(bv::common::log::logPathForHome(f->dir.path()));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(logFile.readAll()).contains(first));
        // Reading still works under the lock, and it proves that the tips above came before
        // anything was stored.
        QCOMPARE(f->rows("Call"), 0);
        QCOMPARE(f->rows("Sale"), 0);

        lock.release();
        // No trigger is sent here; the records arrive by the retry timer, which is why the wait is
        // as long as 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(f->rows("Call") + f->rows("Sale"), 3, 20000);
        const auto calls = f->db->select("select CID, CHOST, CTYPE, CDATE from Call order by CID");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).at(0).toString(), QStringLiteral("C0000000001"));
        QCOMPARE(calls.at(0).at(2).toString(), QStringLiteral("呼叫网管"));
        QCOMPARE(calls.at(1).at(0).toString(), QStringLiteral("C0000000002"));
        QCOMPARE(calls.at(1).at(2).toString(), QStringLiteral("来杯热水"));
        QCOMPARE(calls.at(1).at(1).toString(), QStringLiteral("pc07"));
        // The stored time is the fixture's clock. waitingRecordsOutliveTheProgram moves that clock
        // to tell arrival from storage.
        QCOMPARE(calls.at(1).at(3).toDateTime(), f->clock);
        const auto sales = f->db->select("select SID, SGID, SCOUNT, SHOST, SRemark from Sale");
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().at(0).toString(), QStringLiteral("S0000000001"));
        QCOMPARE(sales.first().at(2).toInt(), 2);
        QCOMPARE(sales.first().at(4).toString(), QStringLiteral("加冰"));
        // The desk's tables refresh after the write and not as part of it, so they are polled.
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->qCallToday.recordCount(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->qSaleNo.recordCount(), 1, 5000);
    }

    void refusedOrderIsReportedInChinese()
    {
        auto c = f->client();
        QVERIFY(c);
        c->logon("pc03");
        QVERIFY(c->waitDatagrams(3));
        QSignalSpy reports(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
        // The quantity is no number. Without any lock this order is refused for good: it is
        // reported and does not join the waiting records.
        c->datagram("BellSale", "@G0000000001#abc$x");
        QVERIFY(reports.wait(5000));
        QCOMPARE(reports.last().first().toString(),
                 QStringLiteral("机号 pc03（IP地址 127.0.0.1）的订单未记录：数量“abc”不是 0 到 32767 之间的整数"));
        QCOMPARE(f->rows("Sale"), 0);
    }

    void pendingCountAndNumbersFollow()
    {
        auto c = f->client();
        QVERIFY(c);
        c->logon("pc07");
        QVERIFY(c->waitDatagrams(3));
        f->desk.tips.clear();
        // The desk has been told a count of 0 before anything waits; this is the first value the
        // sorted check below starts from.
        QCOMPARE(f->desk.waiting.last(), 0);
        QSignalSpy recorded(f->core.get(), &ServerCore::callRecorded);

        DbLock lock(dbPath());
        QVERIFY(lock.held());
        // The same kind of call appears twice on purpose: equal calls are separate records and
        // must not be merged.
        for (const char *kind : {"CWG", "CFWY", "CWG"})
            c->datagram("BellCall", QByteArray("@") + kind + "#");
        QTRY_COMPARE_WITH_TIMEOUT(f->desk.tips.size(), 3, 10000);
        // Calls that arrive together are refused together: the count climbs
        // to three by bursts, never down while the lock holds.
        QCOMPARE(f->desk.waiting.first(), 0);
        QCOMPARE(f->desk.waiting.last(), 3);
        // Sequences such as 0, 1, 3 or 0, 3 pass, depending on how the calls were bundled; 0, 2,
        // 1, 3 would fail.
        QVERIFY(std::is_sorted(f->desk.waiting.begin(), f->desk.waiting.end()));
        QCOMPARE(f->core->waitingCount(), 3);
        // Announced under provisional ids, never record numbers.
        QStringList provisional;
        for (const DeskTip &t : f->desk.tips) {
            QCOMPARE(t.kind, TipKind::Call);
            QVERIFY2(isProvisionalId(t.id), qPrintable(t.id));
            provisional << t.id;
        }
        // In a set equal ids fall together, so a size of 3 proves that they are all different.
        QCOMPARE(QSet<QString>(provisional.begin(), provisional.end()).size(), 3);
        QCOMPARE(recorded.count(), 0);

        lock.release();
        QTRY_COMPARE_WITH_TIMEOUT(f->core->waitingCount(), 0, 10000);
        QCOMPARE(f->desk.waiting.last(), 0);
        // Each provisional id is matched to its final number once, in order of arrival, so the
        // desk can renumber the tips it already shows.
        QCOMPARE(f->desk.numbered, (QList<QPair<QString, QString>>{{provisional[0], "C0000000001"},
                                                                  {provisional[1], "C0000000002"},
                                                                  {provisional[2], "C0000000003"}}));
        QCOMPARE(recorded.count(), 3);
        // Ordered by rowid, the order of insertion, so that the check does not lean on the numbers
        // it is meant to verify.
        const auto rows = f->db->select("select CID, CTYPE from Call order by rowid");
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).at(1).toString(), QStringLiteral("呼叫网管"));
        QCOMPARE(rows.at(1).at(1).toString(), QStringLiteral("呼叫服务员"));
        QCOMPARE(rows.at(2).at(0).toString(), QStringLiteral("C0000000003"));
        // With nothing left waiting the journal file is removed, not left behind empty.
        QVERIFY(!QFile::exists(f->core->waitingRecords().journalPath()));

        // The next call is stored at once, numbered on.
        c->datagram("BellCall", "@CTXT#x");
        QVERIFY(recorded.wait(5000));
        QCOMPARE(recorded.last().first().toString(), QStringLiteral("C0000000004"));
        QCOMPARE(f->desk.tips.last().id, QStringLiteral("C0000000004"));
    }

    // What brings waiting records into the database once the lock is gone.
    void retriedWhen_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("on the timer") << "timer";
        QTest::newRow("a later successful write: log-on") << "logon";
        QTest::newRow("a later successful write: the desk's post") << "desk";
        QTest::newRow("the listener starts") << "start";
        QTest::newRow("a newer call, which lands behind it") << "call";
    }
    void retriedWhen()
    {
        QFETCH(QString, trigger);
        // An hour between retries puts the timer out of reach, so a row passes only if its own
        // trigger stores the record.
        if (trigger != "timer")
            f->core->waitingRecords().setRetryInterval(3600 * 1000); // only the trigger helps
        auto c = f->client();
        QVERIFY(c);
        c->logon("pc07");
        QVERIFY(c->waitDatagrams(3));
        {
            // The lock lives only in this block; leaving it releases the database with one record
            // still waiting.
            DbLock lock(dbPath());
            QVERIFY(lock.held());
            c->datagram("BellCall", "@CWG#");
            QTRY_COMPARE_WITH_TIMEOUT(f->core->waitingCount(), 1, 10000);
        }
        QVERIFY(f->core->waitingRecords().retryScheduled());
        if (trigger == "logon") {
            // A second address, so that the log-on comes from another machine than the call that
            // is waiting.
            auto other = f->client(QHostAddress(QStringLiteral("127.0.0.2")));
            QVERIFY(other);
            other->logon("pc08");
            QVERIFY(other->waitDatagrams(3));
            // Compared without polling: by the time the log-on has been answered in full, the
            // waiting record must already be stored.
            QCOMPARE(f->core->waitingCount(), 0);
        } else if (trigger == "desk") {
            f->tables->goods.add({{"GID", "G0000000001"}, {"GNAME", QStringLiteral("可乐")}});
            QTRY_COMPARE_WITH_TIMEOUT(f->core->waitingCount(), 0, 5000);
        } else if (trigger == "start") {
            // The core object stays, so its waiting record is kept in memory across the stop;
            // starting again has to store it before start() returns.
            QVERIFY(f->core->stopServer());
            QVERIFY(f->start());
            QCOMPARE(f->core->waitingCount(), 0);
        } else if (trigger == "call") {
            c->datagram("BellCall", "@CFWY#");
            QTRY_COMPARE_WITH_TIMEOUT(f->rows("Call"), 2, 5000);
            // The waiting call must take number 1 and the newer one number 2, although the newer
            // one is what set off the storing.
            QCOMPARE(f->db->scalar("select CTYPE from Call where CID='C0000000002'").toString(),
                     QStringLiteral("呼叫服务员"));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(f->core->waitingCount(), 0, 20000);
        }
        QCOMPARE(f->db->scalar("select CTYPE from Call where CID='C0000000001'").toString(),
                 QStringLiteral("呼叫网管"));
        // With nothing waiting, no retry may remain scheduled.
        QVERIFY(!f->core->waitingRecords().retryScheduled());
    }

    void logonToALockedDatabaseIsStillGreeted()
    {
        QSignalSpy reports(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
        DbLock lock(dbPath());
        QVERIFY(lock.held());
        auto c = f->client();
        QVERIFY(c);
        c->logon("pc09");
        // The same three datagrams as with a free database: failing to record the log-on must not
        // cost the client its greeting.
        QVERIFY(c->waitDatagrams(3));
        QCOMPARE(c->datagrams().first().type, QByteArray("SendNetBar"));
        QCOMPARE(f->desk.tips.size(), 1);
        QCOMPARE(f->desk.tips.first().kind, TipKind::OnLine);
        QVERIFY(!reports.isEmpty());
        // Here the report also gives the cause, a lock held by another program, since that is
        // something the desk can act on.
        QCOMPARE(reports.first().first().toString(),
                 QStringLiteral("机号 pc09（IP地址 127.0.0.1）的上线未能记入在线列表（数据库被其他程序锁定）"));
    }

    // The program ends (or dies) while records wait: they are in the
    // journal and land at the next start, with the time they arrived.
    void waitingRecordsOutliveTheProgram()
    {
        f->db->exec("insert into Goods (GID, GTYPE, GNAME, GUNIT, GHIDE) values ('G0000000001', 'a', 'x', 'y', 0)");
        const QDateTime arrived = f->clock;
        const QString journal = f->core->waitingRecords().journalPath();
        // The journal lies next to the database file, so the two are found together at the next
        // start.
        QCOMPARE(QFileInfo(journal).absolutePath(), QFileInfo(dbPath()).absolutePath());
        {
            DbLock lock(dbPath());
            QVERIFY(lock.held());
            auto c = f->client();
            QVERIFY(c);
            // This log-on arrives under the lock and cannot be recorded, so the order stored later
            // has an empty host and only its address.
            c->logon("pc07");
            c->datagram("BellSale", "@G0000000001#3$" + gbk("少冰"));
            c->datagram("BellCall", "@CWG#");
            QTRY_COMPARE_WITH_TIMEOUT(f->core->waitingCount(), 2, 10000);
            QVERIFY(QFile::exists(journal));
            // Ended inside the block, while the lock is still held; otherwise the records could
            // reach the database on the way out and the journal would go untested.
            f->core.reset(); // the program ends with the lock still held
        }
        QVERIFY(QFile::exists(journal));

        // An hour passes between the runs. The rows must still carry the earlier time, which shows
        // that the journal keeps the time of arrival.
        f->clock = arrived.addSecs(3600);
        f->desk.waiting.clear();
        QSignalSpy reports(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
        // Creating the core reads the journal and reports the two records once. Storing them is
        // left to start(), which is why the count is still 2 before it and 0 after.
        f->makeCore();
        QCOMPARE(f->core->waitingCount(), 2);
        QCOMPARE(f->desk.waiting.first(), 2);
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.first().first().toString(), QStringLiteral("上次退出时有 2 条记录未存入数据库，将自动补存"));
        QVERIFY(f->start());
        QCOMPARE(f->core->waitingCount(), 0);
        QVERIFY(!QFile::exists(journal));
        const auto sale = f->db->select("select SID, SGID, SCOUNT, SIP, SHOST, SDATE, SRemark from Sale");
        QCOMPARE(sale.size(), 1);
        QCOMPARE(sale.first(), (QVariantList{"S0000000001", "G0000000001", 3, "127.0.0.1",
                                             QString(), arrived, QStringLiteral("少冰")}));
        const auto call = f->db->select("select CID, CTYPE, CDATE from Call");
        QCOMPARE(call.size(), 1);
        QCOMPARE(call.first(), (QVariantList{"C0000000001", QStringLiteral("呼叫网管"), arrived}));
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->qSaleNo.recordCount(), 1, 5000);
    }

    // The program dies inside the storing of waiting records: just after
    // the commit (the journal still lists them) or just before it. Either
    // way each record is in the database exactly once after the next start.
    void exactlyOnceAcrossACrash_data()
    {
        QTest::addColumn<bool>("committed");
        QTest::newRow("after the commit") << true;
        QTest::newRow("before the commit") << false;
    }
    void exactlyOnceAcrossACrash()
    {
        QFETCH(bool, committed);
        // This reference belongs to the current core and must not be used once f->core is reset
        // below.
        WaitingRecords &w = f->core->waitingRecords();
        const QString journal = w.journalPath();
        const QString snapshot = f->dir.filePath("journal-at-commit.json");
        // Keeps the timer from storing the records after the lock is released and before the hook
        // is in place.
        w.setRetryInterval(3600 * 1000);
        auto c = f->client();
        QVERIFY(c);
        {
            DbLock lock(dbPath());
            QVERIFY(lock.held());
            c->datagram("BellCall", "@CWG#");
            c->datagram("BellCall", "@CFWY#");
            QTRY_COMPARE_WITH_TIMEOUT(f->core->waitingCount(), 2, 10000);
        }
        // The journal as it stands when the commit comes.
        w.setBeforeCommit([&] {
            // QFile::copy does not overwrite, so an older snapshot has to go first.
            QFile::remove(snapshot);
            QVERIFY(QFile::copy(journal, snapshot));
            if (!committed)
                throw std::runtime_error("power cut");
        });
        const bool done = w.retry();
        QCOMPARE(done, committed);
        QCOMPARE(f->rows("Call"), committed ? 2 : 0);
        // The hook refers to local variables and, in the second row, would throw again, so it is
        // removed before the core goes on.
        w.setBeforeCommit({});

        // The next start finds that journal.
        f->core.reset();
        // Puts the saved journal in place of whatever this run left. Removing comes first because
        // copy refuses an existing target, and the journal still exists when the commit was
        // prevented.
        QFile::remove(journal);
        QVERIFY(QFile::copy(snapshot, journal));
        f->makeCore();
        // The core takes both records from the journal in either case, even when they were
        // committed. Telling stored ones from missing ones happens only while storing.
        QCOMPARE(f->core->waitingCount(), 2);
        QVERIFY(f->start());
        QCOMPARE(f->core->waitingCount(), 0);
        const auto rows = f->db->select("select CID, CTYPE from Call order by rowid");
        // Two rows, not four: after a commit the records are recognised as present, and before one
        // they are stored now, with the same numbers in both cases.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), (QVariantList{"C0000000001", QStringLiteral("呼叫网管")}));
        QCOMPARE(rows.at(1), (QVariantList{"C0000000002", QStringLiteral("呼叫服务员")}));
        QVERIFY(!QFile::exists(journal));
    }

    void damagedJournalIsKeptAside()
    {
        const QString journal = f->core->waitingRecords().journalPath();
        f->core.reset();
        // Valid JSON with an unusable date, so the file is judged by its contents and not merely
        // by whether it parses.
        const QByteArray junk = "{\"version\":1,\"records\":[{\"kind\":\"call\",\"date\":\"not a date\"}]}";
        {
            // The block closes the file, which writes out the buffered bytes before the new core
            // reads it.
            QFile j(journal);
            QVERIFY(j.open(QIODevice::WriteOnly));
            j.write(junk);
        }
        QSignalSpy reports(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
        f->makeCore();
        QCOMPARE(f->core->waitingCount(), 0);
        QVERIFY(!QFile::exists(journal));
        // The name gets a suffix that varies, hence the wildcard; the file stays in the same
        // directory.
        const QStringList aside = QDir(QFileInfo(journal).absolutePath())
                                      .entryList({QFileInfo(journal).fileName() + ".damaged-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(journal).absoluteDir().filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Kept byte for byte, so the records can still be recovered by hand.
        QCOMPARE(kept.readAll(), junk);
        QCOMPARE(reports.count(), 1);
        QVERIFY(reports.first().first().toString().contains(QStringLiteral("无法读取")));
    }
};

// The server, the timers and the polling checks all need the event loop that this main provides
// through QCoreApplication.
QTEST_GUILESS_MAIN(TestNetWaiting)
#include "tst_net_waiting.moc"
