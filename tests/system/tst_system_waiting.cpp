// The real server while another program holds its database: calls and
// orders are still taken, the desk's log says why they wait, the server is
// killed with them waiting, and the next start stores them, once.

#include "systemsupport.h"

#include "../server/net/dblock.h"

using namespace systest;

class TestSystemWaiting : public QObject, public SystemCase {
    Q_OBJECT

private slots:
    void initTestCase() { checkPrograms(); }
    void init() { setUpCase(); }
    void cleanup() { tearDownCase(); }

    void recordsWaitingWhenTheServerDiesLandAtTheNextStart();
    void killedDuringACallStormKeepsEveryStoredCall();
};

void TestSystemWaiting::recordsWaitingWhenTheServerDiesLandAtTheNextStart()
{
    const QString home = path(QStringLiteral("desk"));
    quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    const QString db = dbFile(home);
    const QString journal = home + QStringLiteral("/Data/WaitingRecords.json");
    const QString log = home + QStringLiteral("/Data/BellVoice.log");

    {
        auto server = startServer(home, QStringLiteral("run1.boxes"));
        RawClient pc(kLineMs);
        QVERIFY2(pc.openOnceListening(port, server->proc, kStartMs), server->diagnostics().constData());
        QList<Datagram> greeting;
        QVERIFY(logOn(pc, "a023", &greeting));

        bv::server::net::test::DbLock lock(db);
        QVERIFY(lock.held());
        pc.datagram("BellCall", "@CWG#");
        pc.datagram("BellSale", "@G0000000001#2$" + kGbkRemark);
        QVERIFY(pc.roundTrip()); // answered: the server is not stuck on the lock
        QVERIFY(QFileInfo::exists(journal));
        const QString logged = QString::fromUtf8(readFile(log));
        QVERIFY2(logged.contains(QStringLiteral("机号 a023（IP地址 127.0.0.1）的呼叫“呼叫网管”未能存入数据库（数据库被其他程序锁定）")),
                 qPrintable(logged));

        server->proc.kill(); // SIGKILL, records still waiting
        QVERIFY(server->proc.waitForFinished(10000));
        QCOMPARE(server->proc.exitStatus(), QProcess::CrashExit);
        QVERIFY2(server->echoed().isEmpty(), server->diagnostics().constData());
    }
    QCOMPARE(dbRows(db, QStringLiteral("select count(*) from Call")), Rows({{QStringLiteral("0")}}));
    QVERIFY(QFileInfo::exists(journal));

    port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("run2.boxes"));
    RawClient pc(kLineMs);
    QVERIFY2(pc.openOnceListening(port, server->proc, kStartMs), server->diagnostics().constData());
    // Listening means the listener's start has stored them.
    QCOMPARE(dbRows(db, QStringLiteral("select CID, CHOST, CIP, CTYPE from Call")),
             Rows({{QStringLiteral("C0000000001"), QStringLiteral("a023"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("呼叫网管")}}));
    QCOMPARE(dbRows(db, QStringLiteral("select SID, SGID, SCOUNT, SHOST, SRemark from Sale")),
             Rows({{QStringLiteral("S0000000001"), QStringLiteral("G0000000001"), QStringLiteral("2"),
                    QStringLiteral("a023"), QStringLiteral("少冰")}}));
    QVERIFY(!QFileInfo::exists(journal));
    QVERIFY(QString::fromUtf8(readFile(log)).contains(QStringLiteral("上次退出时有 2 条记录未存入数据库，将自动补存")));

    // Numbers go on after them.
    QList<Datagram> greeting;
    QVERIFY(logOn(pc, "a023", &greeting));
    pc.datagram("BellCall", "@CFWY#");
    QVERIFY(pc.roundTrip());
    QCOMPARE(dbRows(db, QStringLiteral("select CID from Call order by CID")),
             Rows({{QStringLiteral("C0000000001")}, {QStringLiteral("C0000000002")}}));
    QVERIFY2(server->echoed().isEmpty(), server->diagnostics().constData());
}

QTEST_GUILESS_MAIN(TestSystemWaiting)
// Calls from a room that calls all at once are stored by the burst: a
// SIGKILL in the middle of the storm takes no call that another reader of
// the file had already seen, and the next start numbers on after them.
void TestSystemWaiting::killedDuringACallStormKeepsEveryStoredCall()
{
    const QString home = path(QStringLiteral("desk"));
    quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    const QString db = dbFile(home);
    const QString calls = QStringLiteral("select CID, CHOST, CIP, CTYPE, CDATE from Call order by CID");

    Rows seen;
    {
        auto server = startServer(home, QStringLiteral("run1.boxes"));
        std::vector<std::unique_ptr<RawClient>> room;
        for (int m = 0; m < 20; ++m) {
            room.push_back(std::make_unique<RawClient>(kLineMs));
            if (m == 0)
                QVERIFY2(room.back()->openOnceListening(port, server->proc, kStartMs), server->diagnostics().constData());
            else
                QVERIFY(room.back()->open(port));
            QList<Datagram> greeting;
            QVERIFY(logOn(*room.back(), "s" + QByteArray::number(m), &greeting));
        }
        // Round after round, every machine calls; the file is read between
        // rounds while the desk still has calls on their way in.
        for (int round = 0; seen.size() < 300; ++round) {
            QVERIFY2(round < 2000, qPrintable(QString::number(seen.size())));
            for (int m = 0; m < 20; ++m)
                room[m]->datagram("BellCall", "@CTXT#r" + QByteArray::number(round) + "m" + QByteArray::number(m));
            seen = dbRows(db, calls);
        }
        for (int m = 0; m < 20; ++m)
            room[m]->datagram("BellCall", "@CTXT#last" + QByteArray::number(m));
        server->proc.kill(); // SIGKILL with calls in flight
        QVERIFY(server->proc.waitForFinished(10000));
        QCOMPARE(server->proc.exitStatus(), QProcess::CrashExit);
    }

    QString error;
    QCOMPARE(dbRows(db, QStringLiteral("PRAGMA integrity_check"), &error), Rows({{QStringLiteral("ok")}}));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const Rows after = dbRows(db, calls);
    QVERIFY(after.size() >= seen.size());
    QCOMPARE(after.mid(0, seen.size()), seen);
    // Numbered without a gap, in the order each machine sent them.
    for (qsizetype i = 0; i < after.size(); ++i)
        QCOMPARE(after.at(i).at(0), QStringLiteral("C%1").arg(i + 1, 10, 10, QLatin1Char('0')));

    port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("run2.boxes"));
    RawClient pc(kLineMs);
    QVERIFY2(pc.openOnceListening(port, server->proc, kStartMs), server->diagnostics().constData());
    QList<Datagram> greeting;
    QVERIFY(logOn(pc, "s0", &greeting));
    pc.datagram("BellCall", "@CWG#");
    QVERIFY(pc.roundTrip());
    const Rows again = dbRows(db, calls);
    QCOMPARE(again.size(), after.size() + 1);
    QCOMPARE(again.mid(0, after.size()), after);
    QCOMPARE(again.last().at(0), QStringLiteral("C%1").arg(after.size() + 1, 10, 10, QLatin1Char('0')));
    QVERIFY2(server->echoed().isEmpty(), server->diagnostics().constData());
}

#include "tst_system_waiting.moc"
