// A customer machine without any Setup.ini finds the desk on its LAN. The
// LAN is the test's own (NetLab: network namespaces joined by a bridge), so
// the broadcasts are real and reach only the desks made here: each desk is
// the real network core with its beacon, listening on the default port 9000
// in a network of its own, and the machine is the real client core, or the
// real program, asking as it does on a cafe's machine.
#include "client/core/clientcore.h"
#include "common/protocol/deskfinding.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/net/deskbeacon.h"
#include "server/net/servercore.h"
#include "tests/client/e2e/netlab.h"
#include "tests/server/net/netfixture.h"
#include "tests/support/files.h"
#include "tests/support/temphome.h"
#include "tests/support/waiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>

using namespace bv::client;
using bv::test::kWaitMs;
using bv::test::NetLab;
namespace proto = bv::common::proto;
namespace net = bv::server::net;

namespace {

constexpr quint16 kDeskPort = 9000;

// One desk on machine n of the lab: database, core, feed and beacon as the
// program has them, made inside the machine's network.
struct Desk {
    std::unique_ptr<bv::server::data::Database> db;
    net::test::FakeDesk view;
    std::unique_ptr<net::ServerCore> core;
    std::unique_ptr<bv::server::desk::DeskFeed> feed;
    std::unique_ptr<net::DeskBeacon> beacon;
    bool answering = true;
    qint64 clockMs = 1000000;

    QString onLineAddress() const
    {
        return db->scalar(QStringLiteral("select OLIP from OnLine")).toString();
    }
};

// How many of the questions a spy on DeskBeacon::questionRead saw were
// answered.
int answeredCount(const QSignalSpy &spy)
{
    return int(std::count_if(spy.cbegin(), spy.cend(), [](const QList<QVariant> &a) { return a.at(1).toBool(); }));
}

// A socket on the customer side that asks and counts the answers.
struct Asker {
    QUdpSocket socket;
    QList<proto::FindingAnswer> answers;
    int received = 0;   // every datagram, an answer or not

    explicit Asker(const QString &address)
    {
        socket.bind(QHostAddress(address), 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            while (socket.hasPendingDatagrams()) {
                ++received;
                if (const auto a = proto::readFindingAnswer(socket.receiveDatagram().data()))
                    answers.append(*a);
            }
        });
    }
    void send(const QByteArray &bytes, const QString &to, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            socket.writeDatagram(bytes, QHostAddress(to), kDeskPort);
    }
};

} // namespace

class TestClientFinding : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void oneDeskIsFoundAndUsed_data();
    void oneDeskIsFoundAndUsed();
    void realProgramFindsTheOnlyDesk();
    void noDeskBehavesAsBefore_data();
    void noDeskBehavesAsBefore();
    void twoDesksNoneIsTaken_data();
    void twoDesksNoneIsTaken();
    void settingOffKeepsTheDeskSilent();
    void floodIsAnsweredAtTheLimitedRate();
    void nothingElseIsAnswered_data();
    void nothingElseIsAnswered();

private:
    Desk &startDesk(int machine, const QString &name);
    std::unique_ptr<ClientCore> client(bool perUserHome);
    // Nothing more reaches `asker` from desk 1: the second customer address
    // asks once and is answered, which the desk does after everything asked
    // before.
    bool settled(int machine);

    QTemporaryDir m_dir;
    std::unique_ptr<bv::test::TempHome> m_home;
    QString m_programSetup;   // the second file of a per-user home (never made)
    std::map<int, Desk> m_desks;
    bv::common::ui::ScriptedMessages m_msgs;
    std::unique_ptr<Asker> m_marker;
};

void TestClientFinding::init()
{
    if (!NetLab::unavailable().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no LAN of the test's own: ") + NetLab::unavailable()));
    m_msgs = {};
    bv::common::ui::setMessages(&m_msgs);
    m_home = std::make_unique<bv::test::TempHome>();
    m_programSetup = m_dir.filePath(QStringLiteral("prog/Setup.ini"));
    m_marker = std::make_unique<Asker>(NetLab::secondClientAddress());
}

void TestClientFinding::cleanup()
{
    m_marker.reset();
    m_desks.clear();
    NetLab::removeMachines();
    m_home.reset();
    bv::common::ui::setMessages(nullptr);
}

Desk &TestClientFinding::startDesk(int machine, const QString &name)
{
    QString error;
    if (!NetLab::addMachine(machine, &error))
        qFatal("%s", qPrintable(error));
    Desk &d = m_desks[machine];
    d.db = bv::server::data::Database::open(m_dir.filePath(QStringLiteral("desk%1-%2.db").arg(machine).arg(
        QString::fromLatin1(QTest::currentTestFunction()))));
    d.view.settings.port = QString::number(kDeskPort);
    NetLab::inside(machine, [&] {
        d.core = std::make_unique<net::ServerCore>(*d.db);
        d.feed = std::make_unique<bv::server::desk::DeskFeed>(*d.core, d.view, nullptr, nullptr);
        d.beacon = std::make_unique<net::DeskBeacon>();
        d.beacon->setName(name);
        d.beacon->setAnswering([&d] { return d.answering; });
        d.beacon->setClock([&d] { return d.clockMs; });
        d.beacon->follow(*d.core);
        // Listener and beacon bind here, in the desk's network.
        if (!d.core->startServer())
            qFatal("desk %d did not start", machine);
    });
    if (!d.beacon->isActive() || d.beacon->port() != kDeskPort)
        qFatal("the beacon of desk %d is not on the core's port", machine);
    return d;
}

std::unique_ptr<ClientCore> TestClientFinding::client(bool perUserHome)
{
    auto core = std::make_unique<ClientCore>(m_home->path());
    core->setComputerName(QStringLiteral("pc-12"));
    core->setGreetingWaitMs(kWaitMs);
    if (perUserHome)
        core->setupIni().setFallbackFile(m_programSetup);
    return core;
}

bool TestClientFinding::settled(int machine)
{
    const qsizetype before = m_marker->answers.size();
    m_marker->send(proto::findingQuestion(), NetLab::machineAddress(machine));
    return QTest::qWaitFor([&] { return m_marker->answers.size() > before; }, kWaitMs);
}

void TestClientFinding::oneDeskIsFoundAndUsed_data()
{
    QTest::addColumn<bool>("perUserHome");
    QTest::newRow("home in the program's folder") << false;
    QTest::newRow("per-user home, nothing beside the program") << true;
}

void TestClientFinding::oneDeskIsFoundAndUsed()
{
    QFETCH(bool, perUserHome);
    Desk &desk = startDesk(1, QStringLiteral("DESK-A"));
    auto core = client(perUserHome);
    QSignalSpy noteChanged(core.get(), &ClientCore::findingNoteChanged);

    QVERIFY(core->start());
    QVERIFY(core->isConnected());
    QTRY_COMPARE_WITH_TIMEOUT(desk.onLineAddress(), NetLab::clientAddress(), kWaitMs);
    QCOMPARE(m_msgs.shown.size(), 0);
    // Said in the tray tip, with the desk's name and where it is.
    const QString note = QStringLiteral("已自动找到服务器：DESK-A（%1:9000）").arg(NetLab::machineAddress(1));
    QCOMPARE(core->findingNote(), note);
    QCOMPARE(noteChanged.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(core->netBarLine(), QStringLiteral("欢迎光临星星网吧"), kWaitMs);
    QCOMPARE(core->trayHint(), QStringLiteral("欢迎光临星星网吧\n") + note);
    // Used for this run only: nothing written anywhere.
    QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("Setup.ini"))));
    QVERIFY(!QFileInfo::exists(m_programSetup));

    // A reconnection goes to the same desk without asking again.
    QSignalSpy questions(desk.beacon.get(), &net::DeskBeacon::questionRead);
    core->connection().abort();
    QCOMPARE(core->logOn(), LogonResult::Connected);
    QTRY_COMPARE_WITH_TIMEOUT(desk.core->connectionCount(), 1, kWaitMs);
    QVERIFY(settled(1));
    QCOMPARE(questions.size(), 1);   // the marker's question alone
}

void TestClientFinding::realProgramFindsTheOnlyDesk()
{
    // The program as a cafe's machine starts it, with a home of its own and
    // no Setup.ini anywhere.
    const QString program = QDir(qEnvironmentVariable("BV_BIN_DIR")).filePath(QStringLiteral("BellVoiceClient"));
    if (!QFileInfo(program).isExecutable())
        QSKIP("the program is not built here");
    Desk &desk = startDesk(1, QStringLiteral("DESK-A"));
    QTemporaryDir runtime;
    const QString boxes = m_dir.filePath(QStringLiteral("program-boxes.txt"));
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("BV_MESSAGEBOX_ECHO"), boxes);
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(program, {QStringLiteral("--home"), m_home->path()});
    const bool onLine = QTest::qWaitFor([&] { return !desk.onLineAddress().isEmpty(); }, 60000);
    proc.kill();
    proc.waitForFinished(kWaitMs);
    QVERIFY2(onLine, proc.readAll().constData());
    QCOMPARE(desk.onLineAddress(), NetLab::clientAddress());
    QCOMPARE(bv::test::readLines(boxes), QStringList());
    QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("Setup.ini"))));
}

void TestClientFinding::noDeskBehavesAsBefore_data()
{
    oneDeskIsFoundAndUsed_data();
}

void TestClientFinding::noDeskBehavesAsBefore()
{
    QFETCH(bool, perUserHome);
    auto core = client(perUserHome);
    QVERIFY(!core->start());
    QCOMPARE(core->findingNote(), QString());
    QStringList texts;
    for (const auto &m : m_msgs.shown)
        texts << m.text;
    QCOMPARE(texts.last(), QStringLiteral("连接服务器失败，请重新启动程序！"));
    if (perUserHome) {
        // Where to put the file, as before; nothing made in the home.
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts.first().startsWith(QStringLiteral("找不到设置文件 Setup.ini")), qPrintable(texts.first()));
        QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("Setup.ini"))));
    } else {
        // The defaults, written back as before.
        QCOMPARE(texts.size(), 1);
        const QByteArray ini = bv::test::readFile(m_home->filePath(QStringLiteral("Setup.ini")));
        QVERIFY2(ini.contains("IP=127.0.0.1") && ini.contains("Port=9000"), ini.constData());
    }
}

void TestClientFinding::twoDesksNoneIsTaken_data()
{
    oneDeskIsFoundAndUsed_data();
}

void TestClientFinding::twoDesksNoneIsTaken()
{
    QFETCH(bool, perUserHome);
    Desk &a = startDesk(1, QStringLiteral("DESK-A"));
    Desk &b = startDesk(2, QStringLiteral("前台二"));
    auto core = client(perUserHome);
    QVERIFY(!core->start());
    // Neither desk was tried: the attempt that failed went to the default.
    QCOMPARE(a.core->connectionCount(), 0);
    QCOMPARE(b.core->connectionCount(), 0);
    QVERIFY(!m_msgs.shown.isEmpty());
    const QString first = m_msgs.shown.first().text;
    const QString deskA = QStringLiteral("DESK-A（%1:9000）").arg(NetLab::machineAddress(1));
    const QString deskB = QStringLiteral("前台二（%1:9000）").arg(NetLab::machineAddress(2));
    QVERIFY2(first.startsWith(QStringLiteral("局域网中有 2 台服务器应答，无法确定应连接哪一台")), qPrintable(first));
    QVERIFY2(first.contains(deskA) && first.contains(deskB), qPrintable(first));
    // The file's message follows in the same box where it is due.
    QCOMPARE(first.contains(QStringLiteral("找不到设置文件 Setup.ini")), perUserHome);
    QCOMPARE(m_msgs.shown.last().text, QStringLiteral("连接服务器失败，请重新启动程序！"));
    QCOMPARE(m_msgs.shown.size(), 2);
    QVERIFY(core->findingNote().startsWith(QStringLiteral("找到多台服务器，未自动连接：")));
    QVERIFY(core->findingNote().contains(deskA) && core->findingNote().contains(deskB));
    QCOMPARE(core->trayHint(), QStringLiteral("BellVoice\n") + core->findingNote());

    // Said once a run.
    m_msgs.shown.clear();
    if (perUserHome) {
        core->logOn();
        for (const auto &m : m_msgs.shown)
            QVERIFY2(!m.text.startsWith(QStringLiteral("局域网中有")), qPrintable(m.text));
    }
}

void TestClientFinding::settingOffKeepsTheDeskSilent()
{
    Desk &off = startDesk(1, QStringLiteral("DESK-A"));
    Desk &on = startDesk(2, QStringLiteral("DESK-B"));
    off.answering = false;
    QSignalSpy offQuestions(off.beacon.get(), &net::DeskBeacon::questionRead);
    auto core = client(false);
    QVERIFY(core->start());
    QTRY_COMPARE_WITH_TIMEOUT(on.onLineAddress(), NetLab::clientAddress(), kWaitMs);
    QCOMPARE(off.core->connectionCount(), 0);
    // Asked like the other desk, it kept silent.
    QVERIFY(!offQuestions.isEmpty());
    QCOMPARE(answeredCount(offQuestions), 0);
    QVERIFY(core->findingNote().contains(QStringLiteral("DESK-B")));

    // The setting is read at each question: switched on, the desk answers.
    // (The other desk's allowance for this machine is whole again first.)
    off.answering = true;
    on.clockMs += 60 * 1000;
    DeskFinder finder;
    const QList<FoundDesk> both = finder.find();
    QCOMPARE(both.size(), 2);
    QVERIFY(answeredCount(offQuestions) > 0);
}

void TestClientFinding::floodIsAnsweredAtTheLimitedRate()
{
    Desk &desk = startDesk(1, QStringLiteral("DESK-A"));
    QSignalSpy questions(desk.beacon.get(), &net::DeskBeacon::questionRead);
    Asker flood(NetLab::clientAddress());
    // Forty at a time: well within the desk's receive buffer, so every
    // question is read and the count below is exact.
    constexpr int kFlood = 40;
    auto round = [&](int expected) {
        flood.send(proto::findingQuestion(), NetLab::broadcastAddress(), kFlood);
        if (!QTest::qWaitFor([&] { return flood.answers.size() >= expected; }, kWaitMs))
            return false;
        return settled(1) && flood.answers.size() == expected;
    };
    // Questions at one instant: the allowance of a sender.
    QVERIFY(round(net::DeskBeacon::kBurst));
    // One refill later, one more.
    desk.clockMs += net::DeskBeacon::kRefillMs;
    QVERIFY(round(net::DeskBeacon::kBurst + 1));
    // After a long quiet, the whole allowance again, never more.
    desk.clockMs += 3600 * 1000;
    QVERIFY(round(2 * net::DeskBeacon::kBurst + 1));
    for (const auto &a : std::as_const(flood.answers)) {
        QCOMPARE(a.port, kDeskPort);
        QCOMPARE(a.name, QStringLiteral("DESK-A"));
    }
    // Every question was read; every answer the desk sent is accounted
    // for: the flood's and the marker's three.
    QCOMPARE(questions.size(), 3 * kFlood + 3);
    QCOMPARE(answeredCount(questions), 2 * net::DeskBeacon::kBurst + 1 + 3);
}

void TestClientFinding::nothingElseIsAnswered_data()
{
    QTest::addColumn<QByteArray>("datagram");
    const QByteArray q = proto::findingQuestion();
    QByteArray padded = q;
    padded[40] = 1;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("the mark alone") << QByteArray("BVDESK?1");
    QTest::newRow("a byte short") << q.chopped(1);
    QTest::newRow("a byte more") << q + '\0';
    QTest::newRow("padding not zero") << padded;
    QTest::newRow("another version") << QByteArray("BVDESK?2") + q.mid(8);
    QTest::newRow("an answer") << proto::findingAnswer(kDeskPort, QStringLiteral("DESK-X"));
    QTest::newRow("a logon line") << QByteArray("^BellLogon \x7f@pc-12#\r\n");
}

void TestClientFinding::nothingElseIsAnswered()
{
    QFETCH(QByteArray, datagram);
    Desk &desk = startDesk(1, QStringLiteral("DESK-A"));
    QSignalSpy questions(desk.beacon.get(), &net::DeskBeacon::questionRead);
    Asker asker(NetLab::clientAddress());
    asker.send(datagram, NetLab::machineAddress(1), 5);
    asker.send(datagram, NetLab::broadcastAddress(), 5);
    QVERIFY(settled(1));
    QCOMPARE(asker.received, 0);
    QCOMPARE(questions.size(), 1);   // the marker's
}

int main(int argc, char *argv[])
{
    // Before any thread exists, so the whole process moves to the LAN.
    NetLab::enter();
    QCoreApplication app(argc, argv);
    TestClientFinding test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_client_finding.moc"
