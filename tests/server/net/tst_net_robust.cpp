// The server keeps serving through abuse: an endless line, a flood of
// connections, a client that resets in the middle of a large reply, one that
// pipelines requests without reading, a cross join. Afterwards a new client
// is answered and the resident size is back near where it started.

#include "netfixture.h"

#include "common/platform/platform.h"

#include <QTcpServer>

using namespace bv::common;
using namespace bv::server::net;
using namespace bv::server::net::test;

namespace {
// A 16 MiB picture with a few bytes that travel escaped.
QByteArray photo()
{
    QByteArray p(16 << 20, 'P');
    p.replace(0, 6, QByteArray("\x14\x12\x7f\r\n\0", 6));
    return p;
}
} // namespace

class TestNetRobust : public QObject {
    Q_OBJECT
    // This machine may be busy: budgets far above what a quiet one needs.
    const SqlServiceLimits generous{20000, 48 << 20, 600000, 600000};
    std::unique_ptr<CoreFixture> f;
    qint64 baseline = 0;

    // A new machine connects, logs on and reads the catalogue. (How fast
    // is the benchmarks' business; a loaded machine must not fail this.)
    void freshClientServed(int othersOpen = 0)
    {
        RawClient c;
        QVERIFY(c.open(f->port()));
        c.logon("fresh");
        c.sql("select GID, GNAME from Goods where GID='G0000000001'");
        QVERIFY(c.waitLines(5, 30000));
        QCOMPARE(bv::common::proto::parseReply(c.lines.at(4)).status, QByteArray("200"));
        c.sock.disconnectFromHost();
        QVERIFY(f->waitConnections(othersOpen, 30000));
    }

    qint64 trimmedResident()
    {
        // Objects whose deletion is still queued would count as growth.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bv::common::platform::trimWorkingSet();
        return bv::common::platform::residentBytes();
    }

private slots:
    void initTestCase()
    {
        f = std::make_unique<CoreFixture>(false);
        QVERIFY(f->start());
        f->core->setSqlLimits(generous);
        f->db->exec("insert into Goods (GID, GTYPE, GNAME, GPHOTO) values ('G0000000001', 'a', 'big', ?)",
                    {photo()});
        f->db->begin();
        for (int i = 2; i < 3000; ++i)
            f->db->exec("insert into Goods (GID, GTYPE, GNAME) values (?, 'b', 'x')",
                        {QStringLiteral("G%1").arg(i, 10, 10, QLatin1Char('0'))});
        f->db->commit();
        // Warm up every path once so that lasting caches are in the baseline.
        {
            RawClient c;
            QVERIFY(c.open(f->port()));
            c.sql("select GPHOTO from Goods where GID='G0000000001'");
            QVERIFY(c.waitLines(2, 10000));
        }
        QVERIFY(f->waitConnections(0));
        freshClientServed();
        baseline = trimmedResident();
        QVERIFY(baseline > 0);
    }
    void cleanupTestCase() { f.reset(); }

    void endlessLineWithoutLF()
    {
        RawClient bad;
        QVERIFY(bad.open(f->port()));
        const QByteArray chunk(64 * 1024, 'A');
        for (int i = 0; i < 32 && bad.sock.state() == QAbstractSocket::ConnectedState; ++i) {
            bad.sock.write(chunk);
            bad.sock.waitForBytesWritten(50);
            QCoreApplication::processEvents();
        }
        QVERIFY(bad.waitClosed());
        QVERIFY(f->waitConnections(0));
        freshClientServed();
    }

    void tenThousandConnectionsOpenedAndDropped()
    {
        constexpr int kTotal = 10000, kBatch = 250;
        for (int done = 0; done < kTotal; done += kBatch) {
            std::vector<std::unique_ptr<QTcpSocket>> socks;
            for (int i = 0; i < kBatch; ++i) {
                socks.push_back(std::make_unique<QTcpSocket>());
                socks.back()->connectToHost(QHostAddress::LocalHost, f->port());
            }
            QVERIFY(QTest::qWaitFor([&] {
                for (auto &s : socks)
                    if (s->state() != QAbstractSocket::ConnectedState)
                        return false;
                return true;
            }, 10000));
            // Half leave politely, half reset.
            for (int i = 0; i < kBatch; ++i) {
                if (i % 2)
                    socks[i]->abort();
                else
                    socks[i]->disconnectFromHost();
            }
            QVERIFY2(f->waitConnections(0, 10000), qPrintable(QString::number(f->core->connectionCount())));
        }
        freshClientServed();
    }

    void resetInTheMiddleOfALargeReply()
    {
        RawClient c;
        QVERIFY(c.open(f->port()));
        c.sql("select GPHOTO from Goods where GID='G0000000001'");
        QVERIFY(QTest::qWaitFor([&] { return c.sock.bytesAvailable() > 0; }, 5000));
        c.sock.abort(); // unread data: the kernel answers with a reset
        QVERIFY(f->waitConnections(0));
        freshClientServed();
    }

    void pipelinedRequestsWithoutReading()
    {
        RawClient c;
        QVERIFY(c.open(f->port()));
        c.sock.setReadBufferSize(64 * 1024);
        QByteArray burst;
        constexpr int kRequests = 12;
        for (int i = 0; i < kRequests; ++i)
            burst += bv::common::proto::encodeRequest("ADOSQL", {{"select GPHOTO from Goods where GID='G0000000001'"}});
        c.sendRaw(burst);
        QVERIFY(f->waitConnections(1));
        ClientConnection *conn = f->core->connections().first();
        // The replies pile up past the high-water mark; then its lines wait.
        QVERIFY(QTest::qWaitFor([&] { return conn->pendingOutput() >= ClientConnection::kOutputHighWater; },
                                120000));
        // Another machine is served meanwhile, ahead of the first one's
        // remaining requests; by its answer the server has had every chance
        // to take more of the first one's lines.
        freshClientServed(1);
        QVERIFY(conn->pendingOutput() > 0);
        // One reply beyond the high-water mark at most, not twelve.
        QVERIFY2(conn->pendingOutput() <= ClientConnection::kOutputHighWater + (20 << 20),
                 qPrintable(QString::number(conn->pendingOutput())));
        c.sock.setReadBufferSize(0);
        QVERIFY(c.waitLines(1 + kRequests, 120000));
        for (int i = 1; i <= kRequests; ++i) {
            const bv::common::proto::Reply r = bv::common::proto::parseReply(c.lines.at(i));
            QVERIFY2(r.status == "200", r.block.left(200).constData());
            QCOMPARE(r.block.size(), qsizetype(3 + (16 << 20) + 6 + 3));
        }
        QCOMPARE(bv::common::proto::decodeBlock(bv::common::proto::parseReply(c.lines.at(1)).block)->first().first(), photo());
        c.lines.clear();
        c.sock.disconnectFromHost();
        QVERIFY(f->waitConnections(0));
    }

    void heavyCrossJoin()
    {
        RawClient c;
        QVERIFY(c.open(f->port()));
        f->core->setSqlLimits({300, 48 << 20, 600000, 600000});
        const QByteArray sql = "select count(*) from Goods a, Goods b, Goods c";
        c.sql(sql);
        // 3000^3 rows would take minutes: the answer is the budget's.
        QVERIFY(c.waitLines(2, 60000));
        const bv::common::proto::Reply r = bv::common::proto::parseReply(c.lines.at(1));
        QCOMPARE(r.status, QByteArray("400"));
        const auto rec = *bv::common::proto::decodeBlock(r.block);
        QVERIFY(rec.first().at(0).contains("longer than"));
        QCOMPARE(rec.first().at(1), sql);
        f->core->setSqlLimits(generous);
        c.sock.disconnectFromHost();
        QVERIFY(f->waitConnections(0));
        freshClientServed();
    }

    void residentSizeBackNearStart()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer keeps freed memory in quarantine");
#endif
        const qint64 now = trimmedResident();
        const qint64 growth = now - baseline;
        qInfo("resident: start %lld KiB, now %lld KiB, growth %lld KiB", baseline >> 10, now >> 10, growth >> 10);
        QVERIFY2(growth < (24 << 20), qPrintable(QString::number(growth >> 10) + " KiB"));
    }
};

QTEST_GUILESS_MAIN(TestNetRobust)
#include "tst_net_robust.moc"
