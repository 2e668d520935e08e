// The raw client's round trip, the way every suite knows that nothing more
// is on its way: it must end at the answer to its own request, not at the
// late answer to a request sent before it.
#include "tests/support/fakeserver.h"
#include "tests/support/rawclient.h"

#include <QTest>

using bv::test::FakeServer;
using bv::test::RawClient;
using bv::test::Reply;

class TestRawClient : public QObject {
    Q_OBJECT
private slots:
    void roundTripEndsAtItsOwnAnswer();
};

void TestRawClient::roundTripEndsAtItsOwnAnswer()
{
    FakeServer server;
    server.holdReplies = true;
    // Every query is answered with what it selects.
    server.sql = [](const QString &statement) {
        return FakeServer::Answer{"200", {{statement.section(u' ', 1).toLatin1()}}};
    };
    RawClient c;
    QVERIFY(c.open(server.port()));
    c.sql("select earlier");
    QVERIFY(server.waitForLines(1));

    // The earlier answer leaves once the round trip's request is in, and
    // the round trip's own answer only once the earlier one has reached the
    // client: the two arrive one after the other.
    const auto release = [&] { server.releaseReplies(); };
    server.sql = [&](const QString &statement) {
        release();
        return FakeServer::Answer{"200", {{statement.section(u' ', 1).toLatin1()}}};
    };
    connect(&c.sock, &QTcpSocket::readyRead, this, release);

    QVERIFY(c.roundTrip());
    QCOMPARE(c.lines.size(), 3);   // greeting, both answers
    QCOMPARE(c.lines.at(1), QByteArray("200 ") + bv::common::proto::encodeBlock({{"earlier"}}));
    QCOMPARE(c.lines.at(2), QByteArray("200 ") + bv::common::proto::encodeBlock({{"1"}}));

    // Reading in order goes on after the round trip's answer.
    server.holdReplies = false;
    Reply r;
    QVERIFY(c.query("select later", &r));
    QCOMPARE(r.status, QByteArray("200"));
    QCOMPARE(r.records, bv::common::proto::Records({{"later"}}));
}

QTEST_GUILESS_MAIN(TestRawClient)
#include "tst_rawclient.moc"
