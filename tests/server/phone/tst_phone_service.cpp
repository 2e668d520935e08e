// The staff's phone page over real HTTP and WebSocket on 127.0.0.1, with a
// real server core and raw customer machines: the PIN and its lock-out,
// nothing without a session, calls and orders pushed as they are stored,
// orders confirmed or refused from the page reaching the machine, once.

#include "tests/server/phone/phonefixture.h"

#include <QTcpServer>
#include <QtTest>

using namespace bv::server::phone::test;
using bv::server::desk::SaleConfirm;
namespace proto = bv::common::proto;

namespace {

const QHostAddress kA(QStringLiteral("127.0.0.2"));

bool logon(RawClient &c, const char *name)
{
    c.logon(name);
    return c.waitDatagrams(3);
}

// Today's open orders on the page, by record number.
QStringList orderIds(const QJsonArray &orders)
{
    QStringList ids;
    for (const QJsonValue &o : orders)
        ids << o.toObject().value(QStringLiteral("id")).toString();
    return ids;
}

} // namespace

class TestPhoneService : public QObject {
    Q_OBJECT
private slots:
    void pinRefusedThenAccepted();
    void everyAnswerCarriesTheSafetyHeaders();
    void lockOutAfterFiveWrongPinsAndItsEnd();
    void nothingWithoutASession_data();
    void nothingWithoutASession();
    void sessionEndsAfterTheShift();
    void foreignOriginChangesNothing();
    void webSocketRefused_data();
    void webSocketRefused();
    void callPushedAfterAMachineCalls();
    void orderConfirmedFromThePageReachesTheMachine();
    void orderRefusedFromThePageReachesTheMachine();
    void deskConfirmationDropsTheOrderOnEveryPhone();
    void portInUseIsToldInChinese();
    void pagesNameNoExternalAddress();
};

void TestPhoneService::pinRefusedThenAccepted()
{
    PhoneFixture f;
    QVERIFY(f.startAll());

    const Answer pinPage = f.get(QStringLiteral("/"));
    QCOMPARE(pinPage.status, 200);
    QVERIFY(pinPage.text().contains(QStringLiteral("name=\"pin\"")));
    QVERIFY(!pinPage.text().contains(QStringLiteral("/app.js")));

    const Answer wrong = f.tryPin("1234");
    QCOMPARE(wrong.status, 401);
    QVERIFY(wrong.text().contains(QStringLiteral("PIN 错误")));
    QVERIFY(wrong.text().contains(QStringLiteral("还可以再试 4 次")));
    QVERIFY(wrong.header("Set-Cookie").isEmpty());

    const Answer right = f.tryPin(kPin);
    QCOMPARE(right.status, 303);
    QCOMPARE(right.header("Location"), QByteArray("/"));
    const QString cookie = QString::fromLatin1(right.header("Set-Cookie"));
    QVERIFY2(QRegularExpression(QStringLiteral("^bvphone=[0-9a-f]{64}; HttpOnly; SameSite=Strict; Path=/; Max-Age=43200$"))
                 .match(cookie).hasMatch(),
             qPrintable(cookie));

    const QByteArray token = f.login();
    QVERIFY(!token.isEmpty());
    const Answer list = f.get(QStringLiteral("/"), token);
    QCOMPARE(list.status, 200);
    QVERIFY(list.text().contains(QStringLiteral("<script src=\"/app.js\"></script>")));
    QVERIFY(list.text().contains(QStringLiteral("未确认的订单")));
    QCOMPARE(f.get(QStringLiteral("/app.js"), token).status, 200);
    // Two log-ins, two different sessions.
    QVERIFY(f.login() != token);
}

void TestPhoneService::everyAnswerCarriesTheSafetyHeaders()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    const QList<Answer> answers = {f.get(QStringLiteral("/")), f.get(QStringLiteral("/"), token),
                                   f.get(QStringLiteral("/app.js"), token), f.get(QStringLiteral("/app.css")),
                                   f.get(QStringLiteral("/api/state"), token), f.get(QStringLiteral("/api/state")),
                                   f.tryPin("0000")};
    for (const Answer &a : answers) {
        QCOMPARE(a.header("Cache-Control"), QByteArray("no-store"));
        QCOMPARE(a.header("X-Frame-Options"), QByteArray("DENY"));
        const QByteArray csp = a.header("Content-Security-Policy");
        QVERIFY(csp.contains("default-src 'none'"));
        QVERIFY(csp.contains("script-src 'self'"));
        QVERIFY(csp.contains("style-src 'self'"));
        QVERIFY(!csp.contains("unsafe"));
    }
    QVERIFY(f.get(QStringLiteral("/app.js"), token).header("Content-Type").startsWith("text/javascript"));
    QVERIFY(f.get(QStringLiteral("/api/state"), token).header("Content-Type").startsWith("application/json"));
}

// Five wrong PINs from one address lock that address out for a minute,
// the right PIN too; another address may still log in; after the minute
// the right PIN opens a session again.
void TestPhoneService::lockOutAfterFiveWrongPinsAndItsEnd()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    for (int i = 1; i <= 4; ++i) {
        const Answer a = f.tryPin("9999");
        QCOMPARE(a.status, 401);
        QVERIFY2(a.text().contains(QStringLiteral("还可以再试 %1 次").arg(5 - i)), qPrintable(a.text()));
    }
    const Answer fifth = f.tryPin("9999");
    QCOMPARE(fifth.status, 429);
    QVERIFY(fifth.text().contains(QStringLiteral("尝试次数过多，请一分钟后再试。")));

    const Answer rightButLocked = f.tryPin(kPin);
    QCOMPARE(rightButLocked.status, 429);
    QVERIFY(rightButLocked.header("Set-Cookie").isEmpty());

    const Answer other = rawPost(f.phone->port(), kA, "/login", "pin=" + kPin);
    QCOMPARE(other.status, 303);
    QVERIFY(other.header("Set-Cookie").startsWith("bvphone="));

    f.sessionClock += 59 * 1000;
    QCOMPARE(f.tryPin(kPin).status, 429);
    f.sessionClock += 1000;
    QCOMPARE(f.tryPin(kPin).status, 303);
    // The count starts afresh.
    QVERIFY(f.tryPin("9999").text().contains(QStringLiteral("还可以再试 4 次")));
}

void TestPhoneService::nothingWithoutASession_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("token");
    const QByteArray forged(64, 'a');
    for (const auto &[name, token] : {std::pair{"no cookie", QByteArray()}, std::pair{"forged", forged},
                                      std::pair{"short", QByteArray("abc")}}) {
        QTest::addRow("state, %s", name) << QByteArray("GET") << QStringLiteral("/api/state") << token;
        QTest::addRow("script, %s", name) << QByteArray("GET") << QStringLiteral("/app.js") << token;
        QTest::addRow("confirm, %s", name) << QByteArray("POST") << QStringLiteral("/api/orders/%1/confirm") << token;
        QTest::addRow("refuse, %s", name) << QByteArray("POST") << QStringLiteral("/api/orders/%1/refuse") << token;
        QTest::addRow("unknown, %s", name) << QByteArray("GET") << QStringLiteral("/api/other") << token;
    }
}

void TestPhoneService::nothingWithoutASession()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, token);
    PhoneFixture f;
    QVERIFY(f.startAll());
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellCall", proto::callPayload("CWG"));
    a->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("加冰")));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 1 && f.rows("Call") == 1; }, kWaitMs));
    const QString sid = f.db->scalar("select SID from Sale").toString();

    const Answer answer = f.send(method, path.contains(QLatin1String("%1")) ? path.arg(sid) : path, token,
                                 {}, f.ownOrigin());
    QCOMPARE(answer.status, 401);
    QVERIFY(!answer.text().contains(QStringLiteral("pc02")));
    QVERIFY(!answer.text().contains(QStringLiteral("可乐")));
    QVERIFY(!answer.text().contains(sid));
    QVERIFY(!answer.text().contains(QStringLiteral("function")));
    // Nothing was settled nor sent.
    QVERIFY(a->roundTrip());
    QCOMPARE(a->datagrams().size(), 3);
    QCOMPARE(f.db->scalar("select SCONFIRM + SREFUSED from Sale").toInt(), 0);
}

void TestPhoneService::sessionEndsAfterTheShift()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    QCOMPARE(f.get(QStringLiteral("/api/state"), token).status, 200);
    auto socket = f.acceptedSocket(token);
    QVERIFY(socket);
    f.sessionClock += 12LL * 3600 * 1000;
    QCOMPARE(f.get(QStringLiteral("/api/state"), token).status, 401);
    QVERIFY(!f.get(QStringLiteral("/"), token).text().contains(QStringLiteral("/app.js")));
    // The open socket hears nothing more: the next event closes it.
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellCall", proto::callPayload("CWG"));
    QVERIFY(socket->waitClosed());
    QCOMPARE(socket->socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    for (const QJsonObject &e : socket->events)
        QCOMPARE(e.value(QStringLiteral("type")).toString(), QStringLiteral("ready"));
}

// A page of another site cannot make a logged-in phone settle an order.
void TestPhoneService::foreignOriginChangesNothing()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("加冰")));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 1; }, kWaitMs));
    const QString sid = f.db->scalar("select SID from Sale").toString();
    const QByteArray token = f.login();

    for (const QByteArray &origin : {QByteArray("http://evil.example"), QByteArray("http://127.0.0.1:1"),
                                     QByteArray("null")}) {
        QCOMPARE(f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), token, origin).status, 403);
        QCOMPARE(f.post(QStringLiteral("/api/orders/%1/refuse").arg(sid), token, origin).status, 403);
    }
    QVERIFY(a->roundTrip());
    QCOMPARE(a->datagrams().size(), 3);
    QCOMPARE(orderIds(f.get(QStringLiteral("/api/state"), token).json().value(QStringLiteral("orders")).toArray()),
             QStringList{sid});
}

void TestPhoneService::webSocketRefused_data()
{
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("path");
    QTest::newRow("no cookie") << false << QByteArray() << QString() << QStringLiteral("/ws");
    QTest::newRow("forged cookie") << false << QByteArray(64, 'b') << QString() << QStringLiteral("/ws");
    QTest::newRow("foreign origin") << true << QByteArray() << QStringLiteral("http://evil.example") << QStringLiteral("/ws");
    QTest::newRow("other port") << true << QByteArray() << QStringLiteral("http://127.0.0.1:1") << QStringLiteral("/ws");
    QTest::newRow("no origin") << true << QByteArray() << QStringLiteral("-") << QStringLiteral("/ws");
    QTest::newRow("other path") << true << QByteArray() << QString() << QStringLiteral("/api/state");
}

// Refused sockets are closed with 1008 before anything is said on them.
void TestPhoneService::webSocketRefused()
{
    QFETCH(bool, withSession);
    QFETCH(QByteArray, token);
    QFETCH(QString, origin);
    QFETCH(QString, path);
    PhoneFixture f;
    QVERIFY(f.startAll());
    if (withSession)
        token = f.login();
    if (origin.isEmpty())
        origin = QString::fromLatin1(f.ownOrigin());
    else if (origin == QLatin1String("-"))
        origin.clear();
    auto socket = f.openSocket(token, origin, path);
    QVERIFY(socket->waitClosed());
    QCOMPARE(socket->socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    QVERIFY(socket->events.isEmpty());
    QCOMPARE(f.phone->socketCount(), 0);
}

void TestPhoneService::callPushedAfterAMachineCalls()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    auto socket = f.acceptedSocket(f.login());
    QVERIFY(socket);
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellCall", proto::callPayload("CWG"));
    const auto event = socket->waitEvent(QStringLiteral("call"));
    QVERIFY(event);
    const QJsonObject call = event->value(QStringLiteral("call")).toObject();
    QCOMPARE(call.value(QStringLiteral("machine")).toString(), QStringLiteral("pc02"));
    QCOMPARE(call.value(QStringLiteral("kind")).toString(), QStringLiteral("呼叫网管"));
    QCOMPARE(call.value(QStringLiteral("time")).toString(), QStringLiteral("2024-03-15 14:30:05"));
    QCOMPARE(call.value(QStringLiteral("id")).toString(), f.db->scalar("select CID from Call").toString());

    // A text call; the page's list has both, newest first.
    f.clock = f.clock.addSecs(1);
    a->datagram("BellCall", proto::callPayload("CTXT", gbk("来杯热水")));
    const auto second = socket->waitEvent(QStringLiteral("call"), 2);
    QVERIFY(second);
    QCOMPARE(second->value(QStringLiteral("call")).toObject().value(QStringLiteral("kind")).toString(),
             QStringLiteral("来杯热水"));
    const QJsonArray calls = f.get(QStringLiteral("/api/state"), f.login()).json().value(QStringLiteral("calls")).toArray();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("来杯热水"));
}

void TestPhoneService::orderConfirmedFromThePageReachesTheMachine()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    auto socket = f.acceptedSocket(token);
    QVERIFY(socket);
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("加冰")));
    const auto event = socket->waitEvent(QStringLiteral("order"));
    QVERIFY(event);
    const QJsonObject order = event->value(QStringLiteral("order")).toObject();
    const QString sid = f.db->scalar("select SID from Sale").toString();
    QCOMPARE(order.value(QStringLiteral("id")).toString(), sid);
    QCOMPARE(order.value(QStringLiteral("machine")).toString(), QStringLiteral("pc02"));
    QCOMPARE(order.value(QStringLiteral("goods")).toString(), QStringLiteral("可乐"));
    QCOMPARE(order.value(QStringLiteral("count")).toInt(), 2);
    QCOMPARE(order.value(QStringLiteral("unit")).toString(), QStringLiteral("瓶"));
    QCOMPARE(order.value(QStringLiteral("remark")).toString(), QStringLiteral("加冰"));
    QCOMPARE(order.value(QStringLiteral("amount")).toString(), QStringLiteral("5"));
    QCOMPARE(orderIds(f.get(QStringLiteral("/api/state"), token).json().value(QStringLiteral("orders")).toArray()),
             QStringList{sid});

    const Answer done = f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), token, f.ownOrigin());
    QCOMPARE(done.status, 200);
    QVERIFY(a->waitDatagrams(4));
    const proto::Datagram receipt = a->datagrams().last();
    QCOMPARE(receipt.type, QByteArray("SendSaleConfirm"));
    QCOMPARE(receipt.payload, gbk("谢谢你购买以下商品：") + '\r' + gbk("商品名称：可乐") + '\r' + gbk("数量：2瓶"));
    // Stored, and the desk's lists followed.
    QCOMPARE(f.db->scalar("select SCONFIRM from Sale").toBool(), true);
    QCOMPARE(f.tables->qSaleNo.recordCount(), 0);
    QCOMPARE(f.tables->qSaleYes.recordCount(), 1);
    const auto changed = socket->waitEvent(QStringLiteral("orders"));
    QVERIFY(changed);
    QVERIFY(changed->value(QStringLiteral("orders")).toArray().isEmpty());

    // A second confirmation (another phone, a double tap) and a refusal
    // are answered 409 and send nothing.
    const Answer again = f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), token);
    QCOMPARE(again.status, 409);
    QCOMPARE(again.json().value(QStringLiteral("error")).toString(),
             SaleConfirm::settledText(SaleConfirm::Outcome::AlreadyConfirmed));
    QCOMPARE(f.post(QStringLiteral("/api/orders/%1/refuse").arg(sid), token).status, 409);
    QCOMPARE(f.post(QStringLiteral("/api/orders/S9999999999/confirm"), token).status, 404);
    QVERIFY(a->roundTrip());
    QCOMPARE(a->datagrams().size(), 4);
    QCOMPARE(f.db->scalar("select SREFUSED from Sale").toBool(), false);
}

void TestPhoneService::orderRefusedFromThePageReachesTheMachine()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellSale", proto::salePayload("G0000000001", "3", QByteArray()));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 1; }, kWaitMs));
    const QString sid = f.db->scalar("select SID from Sale").toString();

    QCOMPARE(f.post(QStringLiteral("/api/orders/%1/refuse").arg(sid), token, f.ownOrigin()).status, 200);
    QVERIFY(a->waitDatagrams(4));
    QCOMPARE(a->datagrams().last().type, QByteArray("SendGB"));
    QCOMPARE(a->datagrams().last().payload, gbk("您订购的 可乐 ×3 未能受理，请联系服务台。"));
    QCOMPARE(f.tables->qSaleNo.recordCount(), 0);
    QCOMPARE(f.tables->qSaleYes.recordCount(), 0);

    const Answer again = f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), token);
    QCOMPARE(again.status, 409);
    QCOMPARE(again.json().value(QStringLiteral("error")).toString(),
             SaleConfirm::settledText(SaleConfirm::Outcome::AlreadyRefused));
    QVERIFY(a->roundTrip());
    QCOMPARE(a->datagrams().size(), 4);
    QCOMPARE(f.db->scalar("select SCONFIRM from Sale").toBool(), false);
}

// Confirmed at the desk: every phone drops the order, and one that still
// shows it is told so when it tries.
void TestPhoneService::deskConfirmationDropsTheOrderOnEveryPhone()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    auto first = f.acceptedSocket(f.login());
    auto second = f.acceptedSocket(f.login());
    QVERIFY(first && second);
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellSale", proto::salePayload("G0000000001", "1", QByteArray()));
    QVERIFY(first->waitEvent(QStringLiteral("order")) && second->waitEvent(QStringLiteral("order")));
    const QString sid = f.db->scalar("select SID from Sale").toString();

    SaleConfirm desk(*f.tables, [&f](const QString &type, const QString &text, const QString &address) {
        f.core->sendMessage(type, text, address);
    });
    QCOMPARE(desk.confirmSale(sid), SaleConfirm::Outcome::Done);
    for (PageSocket *s : {first.get(), second.get()}) {
        const auto changed = s->waitEvent(QStringLiteral("orders"));
        QVERIFY(changed);
        QVERIFY(changed->value(QStringLiteral("orders")).toArray().isEmpty());
    }
    QCOMPARE(f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), f.login()).status, 409);
    QVERIFY(a->roundTrip());
    QCOMPARE(a->datagrams().size(), 4);
}

void TestPhoneService::portInUseIsToldInChinese()
{
    PhoneFixture f;
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QVERIFY(!f.phone->start(taken.serverPort()));
    QVERIFY(!f.phone->isRunning());
    QVERIFY(f.phone->errorText().contains(QString::number(taken.serverPort())));
    QVERIFY(f.phone->errorText().contains(QStringLiteral("端口已被其他程序占用")));
    // Started elsewhere, it serves.
    QVERIFY(f.phone->start(0));
    QCOMPARE(f.get(QStringLiteral("/")).status, 200);
    f.phone->stop();
    QVERIFY(!f.phone->isRunning());
}

// A cafe LAN may have no internet: the pages load nothing from elsewhere.
void TestPhoneService::pagesNameNoExternalAddress()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    const QRegularExpression external(QStringLiteral("(https?|wss?|ftp):/*[A-Za-z0-9]|@import|url\\(|//[A-Za-z0-9-]+\\.[A-Za-z]"));
    const QRegularExpression reference(QStringLiteral("(src|href|action)=\"([^\"]*)\""));
    for (const auto &[path, withSession] : {std::pair{"/", false}, std::pair{"/", true}, std::pair{"/app.js", true},
                                            std::pair{"/app.css", false}}) {
        const Answer a = f.get(QString::fromLatin1(path), withSession ? token : QByteArray());
        QCOMPARE(a.status, 200);
        QVERIFY2(!external.match(a.text()).hasMatch(), qPrintable(external.match(a.text()).captured(0)));
        auto refs = reference.globalMatch(a.text());
        while (refs.hasNext()) {
            const QString target = refs.next().captured(2);
            QVERIFY2(target.startsWith(u'/') && !target.startsWith(QLatin1String("//")), qPrintable(target));
        }
    }
}

QTEST_GUILESS_MAIN(TestPhoneService)
#include "tst_phone_service.moc"
