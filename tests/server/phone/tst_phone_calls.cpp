// Calls taken on the phone page, over real HTTP and WebSocket on 127.0.0.1
// with a real server core and raw customer machines: "我来处理" takes a
// call for the person signed in and tells the calling machine alone (the
// acknowledgement, or the quick reply in its place); of two takers at
// once the first wins and the other is told who took it; the desk and the
// other phones follow.

#include "tests/server/phone/phonefixture.h"
#include "tests/support/testmain.h"

#include "server/desk/core/callreminder.h"
#include "server/desk/core/callsettings.h"
#include "server/desk/core/calltaking.h"
#include "server/desk/core/settingsactions.h"

#include <QFile>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

using namespace bv::server::phone::test;
using bv::server::desk::CallTaking;
using bv::server::phone::PhoneService;
using bv::server::phone::cookieToken;
namespace proto = bv::common::proto;

namespace {

// Two loopback addresses make two customer machines, so a test can tell an answer sent to the
// caller from one sent to both.
const QHostAddress kA(QStringLiteral("127.0.0.2"));
const QHostAddress kB(QStringLiteral("127.0.0.3"));

// Waits for the three datagrams that follow a logon. Later counts build on them: the answer to a
// first call is the fourth.
bool logon(RawClient &c, const char *name)
{
    c.logon(name);
    return c.waitDatagrams(3);
}

// A null reply gives an empty body, with no field at all, while an empty one gives "reply=" with
// nothing after it. Other text is percent-encoded as UTF-8, so "到" is sent as %E5%88%B0.
QByteArray replyForm(const QString &reply)
{
    return reply.isNull() ? QByteArray() : "reply=" + QUrl::toPercentEncoding(reply);
}

} // namespace

// Every test builds its own PhoneFixture, so calls, sessions and clocks do not carry over from one
// test, or one data row, to the next.
class TestPhoneCalls : public QObject {
    Q_OBJECT
private slots:
    void callTakenFromThePage_data();
    void callTakenFromThePage();
    void bothAtOnceTheFirstWins();
    void deskAndPhoneAfterEachOther();
    void refusedRequestsChangeNothing_data();
    void refusedRequestsChangeNothing();
    void quickRepliesFollowTheSettings();
    void reminderSoundsOnEveryPhone();
    void screenKeptAwake();
};

// The second column is the text the calling machine must receive. Null and empty replies are
// separate rows because replyForm() sends them differently, yet both must bring the
// acknowledgement. Thirty characters is the longest reply accepted;
// refusedRequestsChangeNothing_data() tries thirty-one.
void TestPhoneCalls::callTakenFromThePage_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("heard");
    QTest::newRow("acknowledgement") << QString() << "服务员已收到您的呼叫，请稍候";
    QTest::newRow("empty reply field") << QString("") << "服务员已收到您的呼叫，请稍候";
    QTest::newRow("quick reply") << "马上到" << "马上到";
    QTest::newRow("a text of one's own, thirty characters")
        << QString(30, QChar(u'到')) << QString(30, QChar(u'到'));
}

// Follows one call from the customer's machine to the page and back. The call's number is taken
// from the event the page hears, as a phone would learn it, and the result is then checked at the
// machine, in the database, in the desk's list and on the page.
void TestPhoneCalls::callTakenFromThePage()
{
    QFETCH(QString, reply);
    QFETCH(QString, heard);
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    auto socket = f.acceptedSocket(token);
    QVERIFY(socket);
    auto a = f.client(kA);
    auto b = f.client(kB);
    QVERIFY(a && logon(*a, "pc02"));
    QVERIFY(b && logon(*b, "pc03"));
    a->datagram("BellCall", proto::callPayload("CFWY"));
    const auto event = socket->waitEvent(QStringLiteral("call"));
    QVERIFY(event);
    const QJsonObject call = event->value(QStringLiteral("call")).toObject();
    QCOMPARE(call.value(QStringLiteral("open")).toBool(), true);
    // Nobody is named while the call is open.
    QCOMPARE(call.value(QStringLiteral("by")).toString(), QString());
    const QString cid = call.value(QStringLiteral("id")).toString();

    const Answer done = f.send("POST", QStringLiteral("/api/calls/%1/take").arg(cid), token, replyForm(reply),
                               f.ownOrigin());
    QCOMPARE(done.status, 200);
    QVERIFY(a->waitDatagrams(4));
    QCOMPARE(a->datagrams().last().type, QByteArray("SendGB"));
    // The machine is sent GBK, so the expected text is converted before the bytes are compared.
    QCOMPARE(a->datagrams().last().payload, proto::toGbk(heard));
    // Stored for the person signed in; the desk's list and the page follow.
    QCOMPARE(f.db->scalar("select CBY from Call").toString(), kStaff);
    QCOMPARE(f.db->scalar("select CTAKEN from Call").toBool(), true);
    QCOMPARE(f.tables->qCallToday.value("CSTATE").toString(), QStringLiteral("已处理"));
    // This takes the first "calls" event heard, so that one must already show the call as taken.
    const auto calls = socket->waitEvent(QStringLiteral("calls"));
    QVERIFY(calls);
    const QJsonObject taken = calls->value(QStringLiteral("calls")).toArray().at(0).toObject();
    QCOMPARE(taken.value(QStringLiteral("open")).toBool(), false);
    QCOMPARE(taken.value(QStringLiteral("by")).toString(), kStaff);
    // The page is told only a reply someone chose: when the acknowledgement went out, this field
    // stays empty.
    QCOMPARE(taken.value(QStringLiteral("reply")).toString(), reply.isEmpty() ? QString() : reply);
    QCOMPARE(taken.value(QStringLiteral("takenTime")).toString(), QStringLiteral("2024-03-15 14:30:05"));
    // The other machine heard nothing.
    QVERIFY(b->roundTrip());
    // The round trip comes before the count, so that a datagram sent to this machine by mistake
    // would have arrived by now.
    QCOMPARE(b->datagrams().size(), 3);
}

// Two phones press "我来处理" at once: both requests are written before
// either answer is read. One is taken, the other told who took it, and the
// machine hears one answer.
void TestPhoneCalls::bothAtOnceTheFirstWins()
{
    PhoneFixture f;
    QString why;
    // A second person with a PIN of their own is needed, so that the stored name shows which of
    // the two requests won.
    QVERIFY2(f.pins->setStaffPin(QStringLiteral("小李"), QStringLiteral("20242024"), &why), qPrintable(why));
    QVERIFY(f.startAll());
    const QByteArray wang = f.login();
    const Answer li = f.tryPin("20242024");
    // login() knows only kPin, so this token is cut from the answer by hand: the text before the
    // first ';' is the name=value pair that cookieToken() reads.
    const QByteArray liToken = cookieToken(li.header("Set-Cookie").split(';').first(), PhoneService::kCookieName);
    QVERIFY(!liToken.isEmpty());
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellCall", proto::callPayload("CWG"));
    // The call must be stored before its number can be read, and no page socket is open here to
    // announce it.
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Call") == 1; }, kWaitMs));
    const QByteArray cid = f.db->scalar("select CID from Call").toString().toLatin1();

    struct Pending {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray in;
    };
    // A Pending holds a unique_ptr and can only be moved, which std::vector allows and QList does
    // not.
    std::vector<Pending> pending;
    for (const QByteArray &token : {wang, liToken}) {
        Pending p;
        p.socket = std::make_unique<QTcpSocket>();
        p.socket->connectToHost(QHostAddress::LocalHost, f.phone->port());
        // The socket buffers what is written before the connection is up, so neither request waits
        // for the other. "Connection: close" makes the server hang up after answering, which the
        // loop below takes as the end of the answer.
        p.socket->write("POST /api/calls/" + cid + "/take HTTP/1.1\r\nHost: " + f.hostHeader()
                        + "\r\nCookie: bvphone=" + token + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        pending.push_back(std::move(p));
    }
    QVERIFY(QTest::qWaitFor([&] {
        bool all = true;
        for (Pending &p : pending) {
            // Reading comes before the state check and is done for both sockets on every poll,
            // even when the first is still open.
            p.in += p.socket->readAll();
            all = all && p.socket->state() == QAbstractSocket::UnconnectedState;
        }
        return all;
    }, kWaitMs));
    QStringList statuses;
    QString told;
    for (const Pending &p : pending) {
        // The status is the second word of the status line: "HTTP/1.1 409 ..." gives "409".
        statuses << QString::fromLatin1(p.in.split(' ').value(1));
        if (statuses.last() == QLatin1String("409"))
            told = QJsonDocument::fromJson(p.in.mid(p.in.indexOf("\r\n\r\n") + 4)).object().value("error").toString();
    }
    // Either request may win, so the statuses are sorted before they are compared.
    statuses.sort();
    QCOMPARE(statuses, (QStringList{"200", "409"}));
    // The winner is read from the database, and the message to the loser must name that same
    // person.
    const QString winner = f.db->scalar("select CBY from Call").toString();
    QVERIFY(winner == kStaff || winner == QStringLiteral("小李"));
    QCOMPARE(told, QStringLiteral("这个呼叫已由 %1 处理了。").arg(winner));
    QVERIFY(a->roundTrip());
    // Three datagrams from the logon and one answer; a fifth would mean that both takers had
    // reached the machine.
    QCOMPARE(a->datagrams().size(), 4);
}

// The desk first, then a phone; a phone first, then the desk: the later one
// is told, in Chinese, and nothing more is sent.
void TestPhoneCalls::deskAndPhoneAfterEachOther()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellCall", proto::callPayload("CWG"));
    f.clock = f.clock.addSecs(1);
    a->datagram("BellCall", proto::callPayload("CFWY"));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Call") == 2; }, kWaitMs));
    // Ordered by rowid, the numbers come in the order the calls were stored: the desk takes the
    // first of them first, and the phone the second.
    QStringList cids;
    for (const QVariantList &r : f.db->select(QStringLiteral("select CID from Call order by rowid")))
        cids << r.first().toString();
    // Plays the desk's side. It works on the same tables as the phone service and sends through
    // the same core, so the machine's count covers answers from both.
    CallTaking desk(*f.tables, [&f](const QString &type, const QString &text, const QString &address) {
        f.core->sendMessage(type, text, address);
    });

    // No name is given here, and the phone is then told that "服务台" took the call.
    QCOMPARE(int(desk.takeCall(cids[0]).outcome), int(CallTaking::Outcome::Done));
    const Answer late = f.post(QStringLiteral("/api/calls/%1/take").arg(cids[0]), token, f.ownOrigin());
    QCOMPARE(late.status, 409);
    QCOMPARE(late.json().value(QStringLiteral("error")).toString(), QStringLiteral("这个呼叫已由 服务台 处理了。"));

    QCOMPARE(f.post(QStringLiteral("/api/calls/%1/take").arg(cids[1]), token, f.ownOrigin()).status, 200);
    // The desk's quick reply must not go out, as the phone has this call already; the count at the
    // end would show it.
    const auto deskLate = desk.takeCall(cids[1], {}, QStringLiteral("马上到"));
    QCOMPARE(int(deskLate.outcome), int(CallTaking::Outcome::TakenAlready));
    QCOMPARE(CallTaking::outcomeText(deskLate), QStringLiteral("这个呼叫已由 小王 处理了。"));

    QVERIFY(a->roundTrip());
    QCOMPARE(a->datagrams().size(), 5); // the welcome three, one per call
}

// Each row is refused for a reason of its own, and an empty error column means that only the
// status is checked.
void TestPhoneCalls::refusedRequestsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");      // %1: the call's number
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("ownOrigin");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // Thirty-one characters, one more than the longest reply accepted.
    QTest::newRow("a reply too long") << QByteArray("POST") << "/api/calls/%1/take" << QString(31, QChar(u'到'))
                                      << true << 400 << "回复不能超过30个字符！";
    // This path has no %1, so it names a call that is not in the table while the real one stays
    // open beside it.
    QTest::newRow("an unknown call") << QByteArray("POST") << "/api/calls/C9999999999/take" << QString() << true
                                     << 404 << "找不到这个呼叫，它可能已被删除。";
    QTest::newRow("GET") << QByteArray("GET") << "/api/calls/%1/take" << QString() << true << 405 << "";
    QTest::newRow("another site's page") << QByteArray("POST") << "/api/calls/%1/take" << QString() << false
                                         << 403 << "请求来源不符。";
    QTest::newRow("a path with more") << QByteArray("POST") << "/api/calls/%1/take/x" << QString() << true << 404
                                      << "";
}

// Every row is sent with a valid session, so a refusal comes from the request itself and not from
// a missing sign-in. Afterwards the one real call must still be open and its machine must have
// heard nothing.
void TestPhoneCalls::refusedRequestsChangeNothing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, reply);
    QFETCH(bool, ownOrigin);
    QFETCH(int, status);
    QFETCH(QString, error);
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellCall", proto::callPayload("CWG"));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Call") == 1; }, kWaitMs));
    const QString cid = f.db->scalar("select CID from Call").toString();
    // Only a path with the marker goes through arg(), which prints a warning when it finds no
    // place for its argument.
    const QString target = path.contains(QLatin1String("%1")) ? path.arg(cid) : path;
    const Answer answer = f.send(method, target, token, replyForm(reply),
                                 ownOrigin ? f.ownOrigin() : QByteArray("http://elsewhere.example"));
    QCOMPARE(answer.status, status);
    if (!error.isEmpty())
        QCOMPARE(answer.json().value(QStringLiteral("error")).toString(), error);
    QCOMPARE(f.db->scalar("select CTAKEN from Call").toBool(), false);
    QVERIFY(a->roundTrip());
    // Still the three from the logon: no acknowledgement or reply went out.
    QCOMPARE(a->datagrams().size(), 3);
}

void TestPhoneCalls::quickRepliesFollowTheSettings()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    // Asks the running service afresh each time, so a changed setting has to show without a
    // restart or a new sign-in.
    const auto replies = [&] {
        QStringList out;
        for (const QJsonValue &v : f.get(QStringLiteral("/api/state"), token).json().value("replies").toArray())
            out << v.toString();
        return out;
    };
    // Nothing has been saved yet, so these are the default replies.
    QCOMPARE(replies(), (QStringList{"马上到", "请稍等", "请到服务台来"}));
    bv::server::desk::DatabaseSysSetStore store(*f.db);
    // An empty result means the settings were accepted. The replies are given one to a line, so
    // this text makes two.
    QCOMPARE(bv::server::desk::saveCallSettings(store, "60", "来了\n稍等"), QString());
    QCOMPARE(replies(), (QStringList{"来了", "稍等"}));
}

// An open call announced again reaches every page connected, as the call
// stands; once taken it is announced no more.
void TestPhoneCalls::reminderSoundsOnEveryPhone()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    // Two sign-ins with the same PIN give two sessions, and the second must leave the first one
    // working.
    auto first = f.acceptedSocket(f.login());
    auto second = f.acceptedSocket(f.login());
    QVERIFY(first && second);
    auto a = f.client(kA);
    QVERIFY(a && logon(*a, "pc02"));
    a->datagram("BellCall", proto::callPayload("CFWY"));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Call") == 1; }, kWaitMs));
    const QString cid = f.db->scalar("select CID from Call").toString();

    bv::server::desk::CallReminder reminder(f.tables->calls, [] { return 60; });
    // The scheduler does nothing, so no timer runs and a reminder can come only from the test's
    // own calls to check().
    reminder.setScheduler([](int) {});
    int reminders = 0;
    // Joins the reminder to the phone service and counts each signal, so the test can tell a
    // reminder that never came from one the pages did not hear.
    connect(&reminder, &bv::server::desk::CallReminder::remind, this,
            [&](const bv::server::data::CallTable::Call &call) {
                ++reminders;
                f.phone->remindCall(call.cid);
            });
    // Exactly the interval of 60 after the call, which is already enough for a reminder.
    f.clock = f.clock.addSecs(60);
    reminder.check();
    QCOMPARE(reminders, 1);
    for (PageSocket *s : {first.get(), second.get()}) {
        const auto event = s->waitEvent(QStringLiteral("remind"));
        QVERIFY(event);
        const QJsonObject call = event->value(QStringLiteral("call")).toObject();
        QCOMPARE(call.value(QStringLiteral("id")).toString(), cid);
        QCOMPARE(call.value(QStringLiteral("open")).toBool(), true);
    }
    // Taken from a third session, without either of the connected pages taking part.
    QCOMPARE(f.post(QStringLiteral("/api/calls/%1/take").arg(cid), f.login(), f.ownOrigin()).status, 200);
    // Twice the interval has gone by, so a call still open would be announced again; the count
    // stays at 1 because this one is taken.
    f.clock = f.clock.addSecs(120);
    reminder.check();
    QCOMPARE(reminders, 1);
}

// The page keeps the phone's screen awake: the list page loads the
// vendored nosleep.js (for browsers without a wake lock of their own) and
// has the line that says whether it works; the desk serves the library as
// vendored and its licence with it, to a signed-in phone; the policy lets
// its silent video play and nothing more.
void TestPhoneCalls::screenKeptAwake()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    const QByteArray token = f.login();
    const Answer page = f.get(QStringLiteral("/"), token);
    QCOMPARE(page.status, 200);
    const QString html = page.text();
    QVERIFY(html.contains(QStringLiteral("<p id=\"wake\"")));
    // Checked on its own because a missing script gives -1, which would pass the order check that
    // follows.
    QVERIFY(html.indexOf(QStringLiteral("src=\"/nosleep.js\"")) >= 0);
    // The library's tag must come before that of app.js, so that it is loaded by the time the
    // page's own script runs.
    QVERIFY(html.indexOf(QStringLiteral("src=\"/nosleep.js\"")) < html.indexOf(QStringLiteral("src=\"/app.js\"")));
    const QByteArray csp = page.header("Content-Security-Policy");
    // The semicolon belongs to the check: it ends the directive right after "data:", so no other
    // media source can follow.
    QVERIFY(csp.contains("media-src data:;"));
    QVERIFY(csp.contains("default-src 'none'"));
    QVERIFY(!csp.contains("unsafe"));

    // BV_NOSLEEP_DIR is a string literal set by the build and joined to the file name at compile
    // time.
    QFile vendored(QStringLiteral(BV_NOSLEEP_DIR "/NoSleep.min.js"));
    QVERIFY(vendored.open(QIODevice::ReadOnly));
    const Answer script = f.get(QStringLiteral("/nosleep.js"), token);
    QCOMPARE(script.status, 200);
    QVERIFY(script.header("Content-Type").startsWith("text/javascript"));
    // Byte for byte the vendored file, so any change made while serving it would fail here.
    QCOMPARE(script.body, vendored.readAll());
    const Answer licence = f.get(QStringLiteral("/nosleep-LICENSE.txt"), token);
    QCOMPARE(licence.status, 200);
    QVERIFY(licence.text().contains(QStringLiteral("The MIT License")));
    QVERIFY(licence.text().contains(QStringLiteral("Rich Tibbett")));
    // The same path without a session is refused, so the script is not open to phones that have
    // not signed in.
    QCOMPARE(f.get(QStringLiteral("/nosleep.js")).status, 401);
}

// The class with Q_OBJECT is defined in this .cpp file, so its generated moc code has to be
// included here at the end.
BV_TEST_GUILESS_MAIN(TestPhoneCalls)
#include "tst_phone_calls.moc"
