// The staff's phone page over real HTTP and WebSocket on 127.0.0.1, with a
// real server core and raw customer machines: the PIN and its lock-out,
// nothing without a session, calls and orders pushed as they are stored,
// orders confirmed or refused from the page reaching the machine, once.

#include "tests/server/phone/phonefixture.h"
#include "tests/support/testmain.h"

#include <QTcpServer>
#include <QTcpSocket>
#include "common/log/problemlog.h"
#include <QtTest>

using namespace bv::server::phone::test;
using bv::server::desk::SaleConfirm;
using bv::server::phone::PhoneSessions;
using bv::server::phone::PhoneService;
using bv::server::phone::cookieToken;
namespace proto = bv::common::proto;

namespace {

// Another loopback address, so one computer can play a second party: the customer machine in most
// tests, another phone in the lock-out test. The whole 127 network has to be usable for this, as
// it is on Linux.
const QHostAddress kA(QStringLiteral("127.0.0.2"));

// A log-on is answered with three datagrams. Waiting for them here gives the tests a fixed start:
// the first answer to an order is number four, and a count still at 3 means that nothing was sent.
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

// Each test builds its own PhoneFixture and so has its own database, server and page. The fixture
// has two clocks: sessionClock, in milliseconds, drives sessions and lock-outs, and clock dates
// the records. Moving one leaves the other alone.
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
    void rotatingAddressesGetTenChecksAMinute();
    void repeatedLockOutsLastLonger();
    void staffGreetedAndSettlingKeepsWho();
    void staffRemovedOrNewPinEndsTheirSessions();
    void concurrentRequestsAllAnswered();
};

void TestPhoneService::pinRefusedThenAccepted()
{
    PhoneFixture f;
    QVERIFY(f.startAll());

    // Without a session the address "/" answers 200 with the PIN form, not an error, but the form
    // must not point to the script of the real page.
    const Answer pinPage = f.get(QStringLiteral("/"));
    QCOMPARE(pinPage.status, 200);
    QVERIFY(pinPage.text().contains(QStringLiteral("name=\"pin\"")));
    QVERIFY(!pinPage.text().contains(QStringLiteral("/app.js")));

    // Four digits are a well-formed PIN, so this one is really checked and uses up one of the five
    // tries.
    const Answer wrong = f.tryPin("1234");
    QCOMPARE(wrong.status, 401);
    QVERIFY(wrong.text().contains(QStringLiteral("PIN 错误")));
    QVERIFY(wrong.text().contains(QStringLiteral("还可以再试 4 次")));
    QVERIFY(wrong.header("Set-Cookie").isEmpty());

    // 303 makes the browser fetch "/" with GET, so reloading the page does not send the PIN again.
    const Answer right = f.tryPin(kPin);
    QCOMPARE(right.status, 303);
    QCOMPARE(right.header("Location"), QByteArray("/"));
    const QString cookie = QString::fromLatin1(right.header("Set-Cookie"));
    // 43200 seconds are 12 hours, the time after which the server ends the session itself.
    // HttpOnly keeps the cookie from scripts, and SameSite=Strict keeps browsers from sending it
    // along with requests that other sites start.
    QVERIFY2(QRegularExpression(QStringLiteral("^bvphone=[0-9a-f]{64}; HttpOnly; SameSite=Strict; Path=/; Max-Age=43200$"))
                 .match(cookie).hasMatch(),
             qPrintable(cookie));

    const QByteArray token = f.login();
    QVERIFY(!token.isEmpty());
    // The same address as at the start, now with the cookie: it gives the list of orders and the
    // script.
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
    // Pages, script, style sheet and JSON, with and without a session, and a failed log-in as
    // well. An answer built on a path of its own, such as a 401, could easily miss the headers.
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
        // Rules out 'unsafe-inline' and 'unsafe-eval', so script and style have to stay in files
        // of their own.
        QVERIFY(!csp.contains("unsafe"));
    }
    // Compared by the start only, which leaves room for a charset after the type.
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
        // The tries left run 4, 3, 2, 1 for i from 1 to 4.
        QVERIFY2(a.text().contains(QStringLiteral("还可以再试 %1 次").arg(5 - i)), qPrintable(a.text()));
    }
    // The failure that starts the lock is itself answered 429, not 401 with no tries left.
    const Answer fifth = f.tryPin("9999");
    QCOMPARE(fifth.status, 429);
    QVERIFY(fifth.text().contains(QStringLiteral("尝试次数过多，请一分钟后再试。")));

    // During the lock even the right PIN gets the same answer and no cookie, so the answer does
    // not give away that the PIN was right.
    const Answer rightButLocked = f.tryPin(kPin);
    QCOMPARE(rightButLocked.status, 429);
    QVERIFY(rightButLocked.header("Set-Cookie").isEmpty());

    // Sent from another source address, which has a count of its own.
    const Answer other = rawPost(f.phone->port(), kA, "/login", "pin=" + kPin);
    QCOMPARE(other.status, 303);
    QVERIFY(other.header("Set-Cookie").startsWith("bvphone="));

    // 59 seconds are still locked, the 60th opens. The tries made during the lock did not lengthen
    // it.
    f.sessionClock += 59 * 1000;
    QCOMPARE(f.tryPin(kPin).status, 429);
    f.sessionClock += 1000;
    QCOMPARE(f.tryPin(kPin).status, 303);
    // The count starts afresh.
    QVERIFY(f.tryPin("9999").text().contains(QStringLiteral("还可以再试 4 次")));
}

void TestPhoneService::nothingWithoutASession_data()
{
    // Three kinds of bad token with five requests each make 15 rows. %1 stands for the order
    // number, which exists only once the test has stored an order.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("token");
    // Has the shape of a real token, 64 hex digits, but was never given out, so a check of the
    // shape alone would pass it. The short one fails on shape already.
    const QByteArray forged(64, 'a');
    for (const auto &[name, token] : {std::pair{"no cookie", QByteArray()}, std::pair{"forged", forged},
                                      std::pair{"short", QByteArray("abc")}}) {
        QTest::addRow("state, %s", name) << QByteArray("GET") << QStringLiteral("/api/state") << token;
        QTest::addRow("script, %s", name) << QByteArray("GET") << QStringLiteral("/app.js") << token;
        QTest::addRow("confirm, %s", name) << QByteArray("POST") << QStringLiteral("/api/orders/%1/confirm") << token;
        QTest::addRow("refuse, %s", name) << QByteArray("POST") << QStringLiteral("/api/orders/%1/refuse") << token;
        // A path that does not exist is answered 401 as well, so someone without a session cannot
        // find out which paths there are.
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
    // One call and one order, so that there is something to give away and something to settle.
    a->datagram("BellCall", proto::callPayload("CWG"));
    a->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("加冰")));
    // Datagrams are stored some time after they are sent, so the test waits for both rows before
    // it asks for the number.
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 1 && f.rows("Call") == 1; }, kWaitMs));
    const QString sid = f.db->scalar("select SID from Sale").toString();

    // The page's own origin is sent along, so the refusal can only be due to the session. arg is
    // called just for paths with a %1, because Qt warns when there is no place to fill.
    const Answer answer = f.send(method, path.contains(QLatin1String("%1")) ? path.arg(sid) : path, token,
                                 {}, f.ownOrigin());
    QCOMPARE(answer.status, 401);
    // The answer may name neither the machine, the goods nor the order, and "function" would show
    // that the script had been sent.
    QVERIFY(!answer.text().contains(QStringLiteral("pc02")));
    QVERIFY(!answer.text().contains(QStringLiteral("可乐")));
    QVERIFY(!answer.text().contains(sid));
    QVERIFY(!answer.text().contains(QStringLiteral("function")));
    // Nothing was settled nor sent.
    QVERIFY(a->roundTrip());
    // Still the three from the log-on: no receipt and no refusal went out.
    QCOMPARE(a->datagrams().size(), 3);
    // Each flag counts 0 or 1, so a sum of 0 shows that both are unset.
    QCOMPARE(f.db->scalar("select SCONFIRM + SREFUSED from Sale").toInt(), 0);
}

void TestPhoneService::sessionEndsAfterTheShift()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    QCOMPARE(f.get(QStringLiteral("/api/state"), token).status, 200);
    // Opened while the session is good, to see what becomes of a socket that outlives it.
    auto socket = f.acceptedSocket(token);
    QVERIFY(socket);
    // 12 hours in milliseconds, the same span as the cookie's Max-Age.
    f.sessionClock += 12LL * 3600 * 1000;
    QCOMPARE(f.get(QStringLiteral("/api/state"), token).status, 401);
    QVERIFY(!f.get(QStringLiteral("/"), token).text().contains(QStringLiteral("/app.js")));
    // The open socket hears nothing more: the next event closes it.
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellCall", proto::callPayload("CWG"));
    QVERIFY(socket->waitClosed());
    // 1008 is WebSocket's code for a breach of policy, the same one that sockets refused at the
    // start get.
    QCOMPARE(socket->socket.closeCode(), quint16(1008));
    // The call that led to the closing must not be sent first: "ready" is all this socket ever
    // heard.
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
    // A good session, so the 403 below can only come from the origin.
    const QByteArray token = f.login();

    // Another site, the same host with another port, and "null", which browsers send for pages
    // without an origin of their own. The second would pass if only the host were compared, since
    // an origin includes the port.
    for (const QByteArray &origin : {QByteArray("http://evil.example"), QByteArray("http://127.0.0.1:1"),
                                     QByteArray("null")}) {
        QCOMPARE(f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), token, origin).status, 403);
        QCOMPARE(f.post(QStringLiteral("/api/orders/%1/refuse").arg(sid), token, origin).status, 403);
    }
    // The round trip comes before the count, so that a message set off by the requests would have
    // had time to arrive.
    QVERIFY(a->roundTrip());
    QCOMPARE(a->datagrams().size(), 3);
    // The order must still be open. An unchanged datagram count alone would not show that it had
    // not been settled silently.
    QCOMPARE(orderIds(f.get(QStringLiteral("/api/state"), token).json().value(QStringLiteral("orders")).toArray()),
             QStringList{sid});
}

void TestPhoneService::webSocketRefused_data()
{
    // withSession asks for a real token, which can only be fetched once the test's server runs. An
    // empty origin stands for the page's own and "-" for none at all.
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("path");
    QTest::newRow("no cookie") << false << QByteArray() << QString() << QStringLiteral("/ws");
    QTest::newRow("forged cookie") << false << QByteArray(64, 'b') << QString() << QStringLiteral("/ws");
    QTest::newRow("foreign origin") << true << QByteArray() << QStringLiteral("http://evil.example") << QStringLiteral("/ws");
    QTest::newRow("other port") << true << QByteArray() << QStringLiteral("http://127.0.0.1:1") << QStringLiteral("/ws");
    QTest::newRow("no origin") << true << QByteArray() << QStringLiteral("-") << QStringLiteral("/ws");
    // Session and origin are both good here; only the path is wrong.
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
    // Each row has one thing wrong and the rest right, so the wrong thing is what gets refused.
    // The token and the origin are therefore completed here.
    if (withSession)
        token = f.login();
    if (origin.isEmpty())
        origin = QString::fromLatin1(f.ownOrigin());
    else if (origin == QLatin1String("-"))
        origin.clear();
    auto socket = f.openSocket(token, origin, path);
    QVERIFY(socket->waitClosed());
    QCOMPARE(socket->socket.closeCode(), quint16(1008));
    // Not even "ready" may have been sent.
    QVERIFY(socket->events.isEmpty());
    // The server must have let go of the socket as well, or refused ones would go on counting as
    // open pages.
    QCOMPARE(f.phone->socketCount(), 0);
}

void TestPhoneService::callPushedAfterAMachineCalls()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    // Opened before the machine calls, so the call has to come as a push and not as part of a list
    // fetched later.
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
    // The time comes from the fixture's record clock, which is why it can be compared to the
    // second.
    QCOMPARE(call.value(QStringLiteral("time")).toString(), QStringLiteral("2024-03-15 14:30:05"));
    // The page's id is the record number in the database.
    QCOMPARE(call.value(QStringLiteral("id")).toString(), f.db->scalar("select CID from Call").toString());

    // A text call; the page's list has both, newest first.
    f.clock = f.clock.addSecs(1);
    // Here the machine sends its own words in GBK, and the page shows them where a fixed call has
    // its name.
    a->datagram("BellCall", proto::callPayload("CTXT", gbk("来杯热水")));
    // The 2 asks for the second call event; the first was taken above.
    const auto second = socket->waitEvent(QStringLiteral("call"), 2);
    QVERIFY(second);
    QCOMPARE(second->value(QStringLiteral("call")).toObject().value(QStringLiteral("kind")).toString(),
             QStringLiteral("来杯热水"));
    // Fetched under a new log-in, so the calls come from what is stored and not from what one page
    // has heard. They are one second apart, which makes the order of the list certain.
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
    // Waits for the push first; by then the order is stored and its number can be read from the
    // database.
    const auto event = socket->waitEvent(QStringLiteral("order"));
    QVERIFY(event);
    const QJsonObject order = event->value(QStringLiteral("order")).toObject();
    const QString sid = f.db->scalar("select SID from Sale").toString();
    QCOMPARE(order.value(QStringLiteral("id")).toString(), sid);
    QCOMPARE(order.value(QStringLiteral("machine")).toString(), QStringLiteral("pc02"));
    // The machine sent only the goods' number, the count and the remark. The name and the unit had
    // to be looked up on the server.
    QCOMPARE(order.value(QStringLiteral("goods")).toString(), QStringLiteral("可乐"));
    QCOMPARE(order.value(QStringLiteral("count")).toInt(), 2);
    QCOMPARE(order.value(QStringLiteral("unit")).toString(), QStringLiteral("瓶"));
    QCOMPARE(order.value(QStringLiteral("remark")).toString(), QStringLiteral("加冰"));
    // The count travels as a number and the amount as text, here "5" and not "5.00".
    QCOMPARE(order.value(QStringLiteral("amount")).toString(), QStringLiteral("5"));
    QCOMPARE(orderIds(f.get(QStringLiteral("/api/state"), token).json().value(QStringLiteral("orders")).toArray()),
             QStringList{sid});

    const Answer done = f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), token, f.ownOrigin());
    QCOMPARE(done.status, 200);
    // Three datagrams from the log-on and the receipt as the fourth.
    QVERIFY(a->waitDatagrams(4));
    const proto::Datagram receipt = a->datagrams().last();
    QCOMPARE(receipt.type, QByteArray("SendSaleConfirm"));
    // Three lines in GBK, parted by a carriage return alone. The last joins count and unit, 2 and
    // 瓶.
    QCOMPARE(receipt.payload, gbk("谢谢你购买以下商品：") + '\r' + gbk("商品名称：可乐") + '\r' + gbk("数量：2瓶"));
    // Stored, and the desk's lists followed.
    QCOMPARE(f.db->scalar("select SCONFIRM from Sale").toBool(), true);
    // The order has moved from the open list to the confirmed one without anyone at the desk
    // having done anything.
    QCOMPARE(f.tables->qSaleNo.recordCount(), 0);
    QCOMPARE(f.tables->qSaleYes.recordCount(), 1);
    // This event carries the whole list of open orders and not just the change, so an empty list
    // is what takes the order off the page.
    const auto changed = socket->waitEvent(QStringLiteral("orders"));
    QVERIFY(changed);
    QVERIFY(changed->value(QStringLiteral("orders")).toArray().isEmpty());

    // A second confirmation (another phone, a double tap) and a refusal
    // are answered 409 and send nothing.
    const Answer again = f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), token);
    QCOMPARE(again.status, 409);
    // The page gets its words from the same function as SaleConfirm's other users, so the two
    // cannot drift apart.
    QCOMPARE(again.json().value(QStringLiteral("error")).toString(),
             SaleConfirm::settledText(SaleConfirm::Outcome::AlreadyConfirmed));
    // 409 means that the order exists but is settled, 404 that there is no such order.
    QCOMPARE(f.post(QStringLiteral("/api/orders/%1/refuse").arg(sid), token).status, 409);
    QCOMPARE(f.post(QStringLiteral("/api/orders/S9999999999/confirm"), token).status, 404);
    QVERIFY(a->roundTrip());
    // Still four after three more requests: the machine got a single receipt.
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
    // The refusal is the fourth datagram, after the three of the log-on.
    QVERIFY(a->waitDatagrams(4));
    // A refusal goes out as an ordinary text message, not as the SendSaleConfirm used for a
    // receipt.
    QCOMPARE(a->datagrams().last().type, QByteArray("SendGB"));
    // Names the goods and the count, so a customer with several orders can tell which one was
    // refused.
    QCOMPARE(a->datagrams().last().payload, gbk("您订购的 可乐 ×3 未能受理，请联系服务台。"));
    QCOMPARE(f.tables->qSaleNo.recordCount(), 0);
    // A refused order leaves the open list but must not turn up among the confirmed ones.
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
    // Two log-ins and two sockets stand for two phones.
    auto first = f.acceptedSocket(f.login());
    auto second = f.acceptedSocket(f.login());
    QVERIFY(first && second);
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellSale", proto::salePayload("G0000000001", "1", QByteArray()));
    QVERIFY(first->waitEvent(QStringLiteral("order")) && second->waitEvent(QStringLiteral("order")));
    const QString sid = f.db->scalar("select SID from Sale").toString();

    // The desk's own way of settling, on the same tables and with messages sent through the same
    // core. The phone service is told nothing by this test; it has to notice the change itself.
    SaleConfirm desk(*f.tables, [&f](const QString &type, const QString &text, const QString &address) {
        f.core->sendMessage(type, text, address);
    });
    QCOMPARE(desk.confirmSale(sid), SaleConfirm::Outcome::Done);
    // Both phones must hear of it, each with a list that is now empty.
    for (PageSocket *s : {first.get(), second.get()}) {
        const auto changed = s->waitEvent(QStringLiteral("orders"));
        QVERIFY(changed);
        QVERIFY(changed->value(QStringLiteral("orders")).toArray().isEmpty());
    }
    QCOMPARE(f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), f.login()).status, 409);
    QVERIFY(a->roundTrip());
    // Three from the log-on and the desk's receipt. The attempt from the phone added nothing.
    QCOMPARE(a->datagrams().size(), 4);
}

void TestPhoneService::portInUseIsToldInChinese()
{
    PhoneFixture f;
    QTcpServer taken;
    // Port 0 lets the system pick a free port. The listener lives until the end of the test, so
    // that port is surely taken when the page tries it.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QVERIFY(!f.phone->start(taken.serverPort()));
    // A failed start must leave the service stopped and able to be started again, which the second
    // start relies on.
    QVERIFY(!f.phone->isRunning());
    // The number is in the text so that the reader knows which port to change.
    QVERIFY(f.phone->errorText().contains(QString::number(taken.serverPort())));
    QVERIFY(f.phone->errorText().contains(QStringLiteral("端口已被其他程序占用")));
    // Started elsewhere, it serves.
    QVERIFY(f.phone->start(0));
    QCOMPARE(f.get(QStringLiteral("/")).status, 200);
    // stop has to show in isRunning at once.
    f.phone->stop();
    QVERIFY(!f.phone->isRunning());
}

// A cafe LAN may have no internet: the pages load nothing from elsewhere.
void TestPhoneService::pagesNameNoExternalAddress()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    // Finds a scheme with a name after it, style sheet imports and url(), and two slashes followed
    // directly by a dotted name. An ordinary script comment passes because of the blank after its
    // slashes. So does a scheme that ends at a closing quote, which lets the script put together
    // its own server's address.
    const QRegularExpression external(QStringLiteral("(https?|wss?|ftp):/*[A-Za-z0-9]|@import|url\\(|//[A-Za-z0-9-]+\\.[A-Za-z]"));
    const QRegularExpression reference(QStringLiteral("(src|href|action)=\"([^\"]*)\""));
    // "/" is looked at twice because it is the PIN form without a session and the list with one.
    for (const auto &[path, withSession] : {std::pair{"/", false}, std::pair{"/", true}, std::pair{"/app.js", true},
                                            std::pair{"/app.css", false}}) {
        const Answer a = f.get(QString::fromLatin1(path), withSession ? token : QByteArray());
        QCOMPARE(a.status, 200);
        QVERIFY2(!external.match(a.text()).hasMatch(), qPrintable(external.match(a.text()).captured(0)));
        auto refs = reference.globalMatch(a.text());
        while (refs.hasNext()) {
            const QString target = refs.next().captured(2);
            // A target has to begin with one slash. Two slashes would name another host.
            QVERIFY2(target.startsWith(u'/') && !target.startsWith(QLatin1String("//")), qPrintable(target));
        }
    }
}

// One machine on the LAN can take many addresses: however they rotate, the
// desk checks no more than ten wrong PINs a minute; the desk hears of it
// once; phones signed in before keep working; after the minute the right
// PIN opens again.
void TestPhoneService::rotatingAddressesGetTenChecksAMinute()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    // Signed in before the guessing starts, to see that the limit falls on new log-ins only.
    const QByteArray signedIn = f.login();
    // Connected before the guessing, since a signal sent earlier would be lost.
    QSignalSpy reports(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
    int wrong = 0;
    int refused = 0;
    for (int i = 2; i < 32; ++i) {
        const QHostAddress from(QStringLiteral("127.0.0.%1").arg(i));
        const Answer a = rawPost(f.phone->port(), from, "/login", "pin=" + QByteArray::number(100000 + i));
        if (a.status == 401)
            ++wrong;
        else if (a.status == 429 && a.text().contains(QStringLiteral("登录尝试过多")))
            ++refused;
    }
    QCOMPARE(wrong, PhoneSessions::kDeskMaxFailures);
    // The two counts add up to 30, so no request was answered in a third way.
    QCOMPARE(refused, 30 - PhoneSessions::kDeskMaxFailures);
    // The right PIN from a fresh address waits for the minute too.
    QCOMPARE(rawPost(f.phone->port(), QHostAddress(QStringLiteral("127.0.0.40")), "/login", "pin=" + kPin).status, 429);
    QCOMPARE(f.get(QStringLiteral("/api/state"), signedIn).status, 200);
    // The report may come a little after the answers, so the test waits for it before it counts.
    QVERIFY(QTest::qWaitFor([&] {
        for (const QList<QVariant> &r : reports)
            if (r.first().toString().contains(QStringLiteral("1 分钟内 PIN 错误")))
                return true;
        return false;
    }, kWaitMs));
    int lines = 0;
    for (const QList<QVariant> &r : reports)
        lines += r.first().toString().contains(QStringLiteral("1 分钟内 PIN 错误")) ? 1 : 0;
    // One line although 20 tries were refused: a long run of guesses must not flood the log.
    QCOMPARE(lines, 1);
    // One address more than the ten PINs that were checked, even though 30 addresses had tried by
    // the end. Being the first report, it also shows that nothing else was reported before it.
    QVERIFY2(reports.first().first().toString().contains(QStringLiteral("来自 11 个地址")),
             qPrintable(reports.first().first().toString()));

    // The window has passed, and the address that was refused with the right PIN gets in with it.
    f.sessionClock += PhoneSessions::kDeskWindowMs;
    const Answer again = rawPost(f.phone->port(), QHostAddress(QStringLiteral("127.0.0.40")), "/login", "pin=" + kPin);
    QCOMPARE(again.status, 303);
}

// An address that keeps guessing waits a minute, then two, then four.
void TestPhoneService::repeatedLockOutsLastLonger()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    // Each further lock-out lasts twice as long as the one before. No right PIN is given between
    // the rounds, so the steps add up.
    for (const qint64 minutes : {1, 2, 4}) {
        // The tries are only checked for not getting in, since the last of them already starts the
        // lock and is answered 429 instead of 401.
        for (int i = 0; i < PhoneSessions::kMaxTries; ++i)
            QVERIFY(f.tryPin("999999").status != 303);
        const Answer locked = f.tryPin(kPin);
        QCOMPARE(locked.status, 429);
        // The first lock-out has its own text, with the minute written as a word, so the number is
        // looked for from the second on.
        if (minutes > 1)
            QVERIFY2(locked.text().contains(QStringLiteral("请 %1 分钟后再试").arg(minutes)), qPrintable(locked.text()));
        // In the second round this is 119999 ms: one millisecond short, the lock still holds. The
        // try made here must not lengthen it.
        f.sessionClock += minutes * 60 * 1000 - 1;
        QCOMPARE(f.tryPin(kPin).status, 429);
        f.sessionClock += 1;
        // Past the desk's own minute too, so only the address's lock counts.
        f.sessionClock += PhoneSessions::kDeskWindowMs;
    }
    // The right PIN clears the count: the next lock-out is a minute again.
    QCOMPARE(f.tryPin(kPin).status, 303);
    for (int i = 0; i < PhoneSessions::kMaxTries; ++i)
        f.tryPin("999999");
    // Exactly one minute. Had the earlier lock-outs still counted, this one would last longer and
    // the right PIN would be refused.
    f.sessionClock += 60 * 1000;
    QCOMPARE(f.tryPin(kPin).status, 303);
}

// The page greets the person the PIN belongs to, and what they settle
// keeps their name; the desk's own confirmation keeps "服务台".
void TestPhoneService::staffGreetedAndSettlingKeepsWho()
{
    PhoneFixture f;
    QString why;
    // A second person beside 小王, whom the fixture's own PIN belongs to. The two PINs have to
    // differ, because the PIN is all that tells them apart.
    QVERIFY2(f.pins->setStaffPin(QStringLiteral("小李"), QStringLiteral("20242024"), &why), qPrintable(why));
    QVERIFY(f.startAll());
    const QByteArray wang = f.login();
    const Answer li = f.tryPin("20242024");
    QCOMPARE(li.status, 303);
    // The first part of Set-Cookie, up to the semicolon, is the name and value as a browser would
    // send them back, so the server's own function can read the token from it.
    const QByteArray liToken = cookieToken(li.header("Set-Cookie").split(';').first(), PhoneService::kCookieName);
    QVERIFY(f.get(QStringLiteral("/"), wang).text().contains(QStringLiteral("小王")));
    QVERIFY(f.get(QStringLiteral("/"), liToken).text().contains(QStringLiteral("小李")));
    // The name comes with the state as well, not only with the page.
    QCOMPARE(f.get(QStringLiteral("/api/state"), liToken).json().value(QStringLiteral("who")).toString(),
             QStringLiteral("小李"));

    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    for (int i = 0; i < 3; ++i)
        a->datagram("BellSale", proto::salePayload("G0000000001", "1", QByteArray()));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 3; }, kWaitMs));
    QStringList sids;
    // Taken in the order of storing, so each number below stands for one fixed order.
    for (const QVariantList &r : f.db->select(QStringLiteral("select SID from Sale order by rowid")))
        sids << r.first().toString();
    QCOMPARE(f.post(QStringLiteral("/api/orders/%1/confirm").arg(sids[0]), liToken).status, 200);
    QCOMPARE(f.post(QStringLiteral("/api/orders/%1/refuse").arg(sids[1]), wang).status, 200);
    // Given no way to send, since only the name kept with the order matters here.
    SaleConfirm desk(*f.tables, {});
    QCOMPARE(desk.confirmSale(sids[2]), SaleConfirm::Outcome::Done);
    // The three orders differ only in who settled them: two people on their phones and the desk.
    // The name must follow the session, not the last person who logged in.
    QCOMPARE(f.db->scalar(QStringLiteral("select SBY from Sale where SID = '%1'").arg(sids[0])).toString(), QStringLiteral("小李"));
    QCOMPARE(f.db->scalar(QStringLiteral("select SBY from Sale where SID = '%1'").arg(sids[1])).toString(), QStringLiteral("小王"));
    QCOMPARE(f.db->scalar(QStringLiteral("select SBY from Sale where SID = '%1'").arg(sids[2])).toString(), QStringLiteral("服务台"));
}

// Removing a person or giving them a new PIN signs them out at once, their
// open page too; the others stay.
void TestPhoneService::staffRemovedOrNewPinEndsTheirSessions()
{
    PhoneFixture f;
    QString why;
    QVERIFY(f.pins->setStaffPin(QStringLiteral("小李"), QStringLiteral("20242024"), &why));
    // The store knows nothing of sessions. This link passes the name on to the service; without it
    // a changed PIN would stop new log-ins but leave the old sessions running.
    f.pins->setOnRevoked([&f](const QString &name) { f.phone->endSessionsOf(name); });
    QVERIFY(f.startAll());
    const QByteArray wang = f.login();
    auto wangPage = f.acceptedSocket(wang);
    QVERIFY(wangPage);
    const Answer li = f.tryPin("20242024");
    const QByteArray liToken = cookieToken(li.header("Set-Cookie").split(';').first(), PhoneService::kCookieName);
    auto liPage = f.acceptedSocket(liToken);
    QVERIFY(liPage);

    // Changed directly in the store while 小王 is signed in with a page open.
    QVERIFY(f.pins->setStaffPin(QStringLiteral("小王"), QStringLiteral("55556666"), &why));
    // No clock was moved: the session ends with the change and not at the end of the shift.
    QCOMPARE(f.get(QStringLiteral("/api/state"), wang).status, 401);
    // The socket must close by itself. No call or order is sent here that could have led the
    // server to look at it.
    QVERIFY(wangPage->waitClosed());
    QCOMPARE(wangPage->socket.closeCode(), quint16(1008));
    // Sessions are ended by name, so 小李 stays signed in.
    QCOMPARE(f.get(QStringLiteral("/api/state"), liToken).status, 200);
    // The old PIN is worthless from now on and the new one works at once, without restarting the
    // service.
    QCOMPARE(f.tryPin(kPin).status, 401);
    QCOMPARE(f.tryPin("55556666").status, 303);

    QVERIFY(f.pins->removeStaff(QStringLiteral("小李"), &why));
    QCOMPARE(f.get(QStringLiteral("/api/state"), liToken).status, 401);
    // Removal goes the same way as a new PIN: the session, the open page and the PIN all end.
    QVERIFY(liPage->waitClosed());
    QCOMPARE(f.tryPin("20242024").status, 401);
}

// Requests from many connections at once, of every kind: each gets its own
// right answer, and the desk's thread is the only one that touched the
// database (the web threads wait for it).
void TestPhoneService::concurrentRequestsAllAnswered()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    // Has to be even: the orders are confirmed and refused by turns, and the sums at the end
    // expect exactly half of each.
    constexpr int kOrders = 12;
    for (int i = 0; i < kOrders; ++i)
        a->datagram("BellSale", proto::salePayload("G0000000001", "1", QByteArray()));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == kOrders; }, kWaitMs));
    QStringList sids;
    for (const QVariantList &r : f.db->select(QStringLiteral("select SID from Sale order by rowid")))
        sids << r.first().toString();

    // Every request on a connection of its own, all written before any
    // answer is read.
    struct Pending {
        // Held by pointer because a QTcpSocket can be neither copied nor moved, while the vector
        // moves its elements as it grows.
        std::unique_ptr<QTcpSocket> socket;
        QByteArray in;
        // The status that must come back. 0 marks the settling requests, where nobody can say
        // beforehand which of the two wins.
        int expect = 0;
    };
    std::vector<Pending> pending;
    const auto send = [&](const QByteArray &request, int expect) {
        Pending p;
        p.socket = std::make_unique<QTcpSocket>();
        p.socket->connectToHost(QHostAddress::LocalHost, f.phone->port());
        // connectToHost returns before the connection stands. The socket keeps what is written and
        // sends it once connected, so the loop below never waits and the requests overlap.
        p.socket->write(request);
        p.expect = expect;
        pending.push_back(std::move(p));
    };
    // Written by hand because these requests bypass the fixture's own helpers, which answer one at
    // a time.
    const QByteArray host = "Host: " + f.hostHeader() + "\r\n";
    const QByteArray cookie = "Cookie: bvphone=" + token + "\r\n";
    for (int i = 0; i < kOrders; ++i) {
        // Each order twice: one of the two settles it, the other is told 409.
        const QByteArray path = "/api/orders/" + sids[i].toLatin1() + (i % 2 ? "/confirm" : "/refuse");
        for (int twice = 0; twice < 2; ++twice)
            send("POST " + path + " HTTP/1.1\r\n" + host + cookie + "Content-Length: 0\r\nConnection: close\r\n\r\n", 0);
        // Mixed in with the settling: one state request with a session and one without. That makes
        // four connections for each order, 48 in all, and an answer handed to the wrong connection
        // would show as a wrong status.
        send("GET /api/state HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n", 200);
        send("GET /api/state HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 401);
    }
    // Every request asked for the connection to be closed, so a closed socket means that its
    // answer is complete. Each is read before its state is checked, and no events run between the
    // two, so nothing is left unread. A connection that failed also counts as closed, but its
    // empty answer gives status 0 below.
    QVERIFY(QTest::qWaitFor([&] {
        bool all = true;
        for (Pending &p : pending) {
            p.in += p.socket->readAll();
            all = all && p.socket->state() == QAbstractSocket::UnconnectedState;
        }
        return all;
    }, kWaitMs));
    QMap<QByteArray, int> settleStatus;
    for (const Pending &p : pending) {
        // The second word of the status line: "HTTP/1.1 409 Conflict" gives 409.
        const int status = p.in.split(' ').value(1).toInt();
        if (p.expect)
            QCOMPARE(status, p.expect);
        else
            settleStatus[QByteArray::number(status)]++;
    }
    // 24 settling requests: 12 were done and 12 were told 409. As the two make up all 24, none was
    // answered in another way.
    QCOMPARE(settleStatus.value("200"), kOrders);
    QCOMPARE(settleStatus.value("409"), kOrders);
    // Orders with an odd index were confirmed and the even ones refused, six each. An order
    // settled twice or lost would upset one of the sums.
    QCOMPARE(f.db->scalar("select count(*) from Sale where SCONFIRM").toInt(), kOrders / 2);
    QCOMPARE(f.db->scalar("select count(*) from Sale where SREFUSED").toInt(), kOrders / 2);
    // Each machine heard exactly one answer per order.
    QVERIFY(a->roundTrip());
    // Three from the log-on and one for each of the 12 orders, receipt or refusal, which makes 15.
    QCOMPARE(a->datagrams().size(), 3 + kOrders);
}

BV_TEST_GUILESS_MAIN(TestPhoneService)
#include "tst_phone_service.moc"
