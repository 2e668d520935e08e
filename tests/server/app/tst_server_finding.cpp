// The desk as customer machines find it: the beacon opens and closes with
// the listener on the listener's port, answers while "允许客户端自动查找服务器"
// is ticked (the default, stored on the first start) and keeps silent while
// it is not; the status line shows where machines reach the desk. Real UDP
// on the loopback, the real main window over a temporary home.

#include "mainwindowfixture.h"

#include "common/platform/platform.h"
#include "common/protocol/deskfinding.h"
#include "server/desk/core/deskfeed.h"
#include "server/desk/settingspage.h"
#include "server/net/deskbeacon.h"
#include "server/app/deskstatusbar.h"
#include "tests/support/children.h"
#include "tests/support/waiting.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>

using bv::server::desk::DeskFeed;
using bv::server::desk::Switch;
using bv::server::net::DeskBeacon;
using bv::test::kWaitMs;
namespace proto = bv::common::proto;

using namespace bv::server::app::test;

class TestServerFinding : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void init() { setUpHome(); }
    void cleanup() { tearDown(); }

    void customerAddressText_data();
    void customerAddressText();
    void answersWhileListeningAndTicked();
    void storedOffKeepsSilentFromTheStart();

private:
    // Asks from `from` and waits until the beacon has read the question;
    // the answer's bytes, or empty when it sent none.
    QByteArray ask(const QString &from);
};

void TestServerFinding::customerAddressText_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("text");
    QTest::newRow("one LAN") << QStringList{"192.168.1.10"} << "客户端连接地址：192.168.1.10:9000";
    QTest::newRow("two LANs") << QStringList{"192.168.1.10", "10.0.0.5"}
                              << "客户端连接地址：192.168.1.10:9000、10.0.0.5:9000";
    QTest::newRow("no LAN") << QStringList{} << "客户端连接地址：本机没有局域网地址，端口：9000";
}

void TestServerFinding::customerAddressText()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, text);
    QCOMPARE(DeskFeed::customerAddressText(addresses, 9000), text);
}

QByteArray TestServerFinding::ask(const QString &from)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(from), 0))
        return "not bound";
    QSignalSpy read(&services->beacon(), &DeskBeacon::questionRead);
    socket.writeDatagram(proto::findingQuestion(), QHostAddress::LocalHost, port());
    if (!read.wait(kWaitMs))
        return "not read";
    if (!read.first().at(1).toBool())
        return {};
    // Answered: the answer is on its way.
    if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(kWaitMs))
        return "answer lost";
    return socket.receiveDatagram().data();
}

void TestServerFinding::answersWhileListeningAndTicked()
{
    startListening();
    DeskBeacon &beacon = services->beacon();
    QVERIFY(beacon.isActive());
    QCOMPARE(beacon.port(), port());
    // Ticked by default, and so stored on the first start.
    auto *page = w->settingsPage();
    QVERIFY(page->isChecked(Switch::AllowFind));
    QCOMPARE(stored(QStringLiteral("允许客户端自动查找服务器")), QStringLiteral("1"));
    QCOMPARE(bv::test::child<QCheckBox>(page, "cbxAllowFind")->text(), QStringLiteral("允许客户端自动查找服务器"));
    // Where machines reach the desk, at rest in the hint panel.
    QCOMPARE(w->deskStatusBar()->customerAddress(),
             DeskFeed::customerAddressText(bv::server::net::lanAddresses(), port()));
    QCOMPARE(w->statusPanel(0), QString());   // no hint shown

    const QByteArray answer = ask(QStringLiteral("127.0.0.1"));
    QCOMPARE(answer, proto::findingAnswer(port(), bv::common::platform::computerName()));

    // Unticked by the desk: stored, and silent at the next question.
    bv::test::child<QCheckBox>(page, "cbxAllowFind")->click();
    QCOMPARE(stored(QStringLiteral("允许客户端自动查找服务器")), QStringLiteral("0"));
    QCOMPARE(ask(QStringLiteral("127.0.0.2")), QByteArray());
    bv::test::child<QCheckBox>(page, "cbxAllowFind")->click();
    QCOMPARE(ask(QStringLiteral("127.0.0.2")), answer);

    // Stopped, nobody is answered and the address is gone; started again,
    // on the new port.
    boxes.answers = {bv::common::ui::Answer::Yes};
    page->findChild<QAction *>("actStop")->trigger();
    QVERIFY(!beacon.isActive());
    QCOMPARE(w->deskStatusBar()->customerAddress(), QString());
    page->findChild<QLineEdit *>("edtPort")->setText(QStringLiteral("0"));
    page->findChild<QAction *>("actStart")->trigger();
    QVERIFY(beacon.isActive());
    QCOMPARE(beacon.port(), port());
    QVERIFY(w->deskStatusBar()->customerAddress().contains(QString::number(port())));
    QCOMPARE(ask(QStringLiteral("127.0.0.3")), proto::findingAnswer(port(), bv::common::platform::computerName()));
}

void TestServerFinding::storedOffKeepsSilentFromTheStart()
{
    store({{"允许客户端自动查找服务器", "0"}});
    startListening();
    QVERIFY(!w->settingsPage()->isChecked(Switch::AllowFind));
    QVERIFY(services->beacon().isActive());
    QCOMPARE(ask(QStringLiteral("127.0.0.1")), QByteArray());
    QCOMPARE(stored(QStringLiteral("允许客户端自动查找服务器")), QStringLiteral("0"));
}

QTEST_MAIN(TestServerFinding)
#include "tst_server_finding.moc"
