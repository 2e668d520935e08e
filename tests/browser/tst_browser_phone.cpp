// The staff's phone page in a real browser: the real desk program started
// as a user starts it (its own home, the page switched on and the PIN set
// through the settings' own code), a raw customer machine over TCP, and the
// system's headless Chromium at a phone's size with touch. A waiter logs
// in, follows the machine's call and orders live, confirms one, refuses
// another, and a second phone that still shows them is told they are
// settled. The machine must get the receipt and the refusal, once.
//
// With BV_PHONE_SCREENSHOT set to a file, the page with a few calls and
// orders is saved there as PNG (tools/screenshot_phone.sh).
//
// With BV_WINDOWS_PROGRAMS naming BellVoiceServer, the desk is the Windows
// build's under Wine (tests/support/program.h; tools/windows/test.sh): the
// same home, which it reads through drive Z:, and the same browser here.

#include "tests/browser/browserdriver.h"
#include "tests/support/files.h"
#include "tests/support/gbk.h"
#include "tests/support/program.h"
#include "tests/support/rawclient.h"
#include "tests/support/temphome.h"

#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/desk/core/phonesettings.h"
#include "server/desk/core/saleconfirm.h"
#include "server/desk/core/settingsactions.h"
#include "server/phone/pinstore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using bv::server::desk::SaleConfirm;
using bv::test::BrowserDriver;
using bv::test::gbk;
using bv::test::Program;
using bv::test::RawClient;
namespace proto = bv::common::proto;

namespace {

constexpr int kLineMs = 20000;      // one answer of the running desk
constexpr int kStepMs = 120000;     // one browser step (Chromium's first start included)
const QString kPin = QStringLiteral("482913");
const QByteArray kMachine = "pc07";
const QByteArray kOtherMachine = "pc12";

QJsonObject cmd(const char *step, std::initializer_list<QPair<QString, QJsonValue>> args = {})
{
    QJsonObject o{{QStringLiteral("step"), QLatin1String(step)}};
    for (const auto &a : args)
        o.insert(a.first, a.second);
    return o;
}

QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out << v.toString();
    return out;
}

} // namespace

class TestBrowserPhone : public QObject {
    Q_OBJECT
public:
    ~TestBrowserPhone() override { stopAll(); }

private slots:
    void initTestCase();
    void pinPageRefusesThenLetsIn();
    void callAppearsLive();
    void orderConfirmedFromThePhone();
    void orderRefusedFromThePhone();
    void settledOrderPressedAgainIsTold();
    void severalMachinesListedNewestFirst();
    void soldOutFromThePhone();
    void callTakenWithAQuickReply();
    void cleanupTestCase();

private:
    // Chromium and its driver, the machine, the desk: always, whatever failed.
    void stopAll();
    // The desk's home: the port in SetUp.ini, goods, and the phone page
    // switched on with its PIN, stored the way the settings page stores
    // them.
    bool prepareHome(QString *why);
    QJsonObject step(const QJsonObject &command);
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_phonePort); }
    bool logOn(RawClient &pc, const QByteArray &name);

    QTemporaryDir m_root;
    QString m_home;
    quint16 m_port = 0;
    quint16 m_phonePort = 0;
    std::unique_ptr<Program> m_server;
    std::unique_ptr<RawClient> m_pc;
    BrowserDriver m_browser;
    int m_stalePage = -1;
};

bool TestBrowserPhone::prepareHome(QString *why)
{
    m_home = m_root.filePath(QStringLiteral("desk"));
    m_port = bv::test::writeServerIniOnFreePort(m_home);
    do
        m_phonePort = bv::test::freePort();
    while (m_phonePort == m_port);
    if (!m_port || !m_phonePort) {
        *why = QStringLiteral("no free port");
        return false;
    }
    try {
        auto db = bv::server::data::Database::openHome(m_home);
        db->exec(QStringLiteral("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values"
                                " ('G0000000001', '饮料', '可乐', 25000, '瓶', 0),"
                                " ('G0000000002', '零食', '薯片', 60000, '袋', 0)"));
        bv::server::desk::DatabaseSysSetStore store(*db);
        bv::server::phone::PinStore pins(bv::server::phone::PinStore::pathForHome(m_home));
        bv::server::desk::PhoneSettings settings(store, pins, [](const bv::server::desk::PhoneConfig &, QString *) {
            return true;   // the desk is not running yet: it starts the page itself
        });
        bv::common::ui::ScriptedMessages boxes;
        bv::common::ui::setMessages(&boxes);
        const bool saved = settings.save(true, QString::number(m_phonePort), QStringLiteral("小王"), kPin);
        bv::common::ui::setMessages(nullptr);
        if (!saved) {
            *why = QStringLiteral("the phone settings were not saved: ")
                + (boxes.shown.isEmpty() ? QString() : boxes.shown.last().text);
            return false;
        }
    } catch (const std::exception &e) {
        *why = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

bool TestBrowserPhone::logOn(RawClient &pc, const QByteArray &name)
{
    pc.logon(name);
    return pc.waitDatagrams(3);
}

QJsonObject TestBrowserPhone::step(const QJsonObject &command)
{
    return m_browser.step(command, kStepMs + 10000);
}

void TestBrowserPhone::initTestCase()
{
    const QString missing = BrowserDriver::missingParts();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY(m_root.isValid());
    const QString desk = bv::test::programFile(QStringLiteral("BellVoiceServer"));
    QVERIFY2(QFileInfo(desk).isFile(), qPrintable(desk + QStringLiteral(" is missing")));
    QString why;
    QVERIFY2(prepareHome(&why), qPrintable(why));

    // The desk as a user starts it, without a screen; its own lock folder
    // and message boxes echoed to a file.
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("runtime")));
    m_server = std::make_unique<Program>(QStringLiteral("BellVoiceServer"), m_home, m_root.filePath(QStringLiteral("runtime")),
                                         m_root.filePath(QStringLiteral("boxes.txt")));
    QVERIFY2(m_server->proc.waitForStarted(bv::test::kProgramStartMs), qPrintable(m_server->proc.errorString()));

    m_pc = std::make_unique<RawClient>(kLineMs);
    QVERIFY2(m_pc->openOnceListening(m_port, m_server->proc, bv::test::kProgramStartMs), m_server->diagnostics().constData());
    QVERIFY2(logOn(*m_pc, kMachine), "the desk did not greet the machine");

    QVERIFY2(m_browser.start(), qPrintable(m_browser.error()));
}

// The PIN page; a wrong PIN is refused with the page's error; the right one
// leads to the list, whose session cookie the page's script cannot read.
void TestBrowserPhone::pinPageRefusesThenLetsIn()
{
    // The phone page starts with the desk; the desk took machines already,
    // so it is up by now or failed (the problem log tells).
    const QJsonObject opened = step(cmd("open", {{QStringLiteral("url"), url()},
                                                {QStringLiteral("chromium"), BrowserDriver::chromium()},
                                                {QStringLiteral("profile"), m_root.filePath(QStringLiteral("chromium"))}}));
    QVERIFY2(!opened.isEmpty(), qPrintable(m_browser.error() + QStringLiteral("\ndesk log: ")
                                           + QString::fromUtf8(bv::test::readFile(m_home + QStringLiteral("/Data/BellVoice.log")))));
    qInfo("browser: %s", qPrintable(opened.value(QStringLiteral("version")).toString()));
    QCOMPARE(opened.value(QStringLiteral("title")).toString(), QStringLiteral("服务台手机页 · 登录"));

    const QJsonObject wrong = step(cmd("pin", {{QStringLiteral("page"), 0}, {QStringLiteral("pin"), QStringLiteral("000000")}}));
    QVERIFY2(!wrong.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(wrong.value(QStringLiteral("kind")).toString(), QStringLiteral("pin"));
    const QString error = wrong.value(QStringLiteral("error")).toString();
    QVERIFY2(error.contains(QStringLiteral("PIN 错误")), qPrintable(error));

    const QJsonObject right = step(cmd("pin", {{QStringLiteral("page"), 0}, {QStringLiteral("pin"), kPin}}));
    QVERIFY2(!right.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(right.value(QStringLiteral("kind")).toString(), QStringLiteral("list"));
    // HttpOnly: the session is the server's business only.
    QCOMPARE(right.value(QStringLiteral("cookie")).toString(), QString());

    const QJsonObject live = step(cmd("connected", {{QStringLiteral("page"), 0}}));
    QVERIFY2(!live.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(live.value(QStringLiteral("status")).toString(), QStringLiteral("已连接"));
}

void TestBrowserPhone::callAppearsLive()
{
    m_pc->datagram("BellCall", proto::callPayload("CWG"));
    const QJsonObject seen = step(cmd("waitCall", {{QStringLiteral("page"), 0},
                                                  {QStringLiteral("machine"), QString::fromLatin1(kMachine)},
                                                  {QStringLiteral("kind"), QStringLiteral("呼叫网管")}}));
    QVERIFY2(!seen.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(strings(seen.value(QStringLiteral("calls"))), QStringList{QStringLiteral("pc07 呼叫网管")});
}

// Two orders arrive live; a second phone opened now lists them too, but
// hears nothing more (its updates are held up). The first is confirmed
// from the first phone: the machine gets the receipt, the order leaves.
void TestBrowserPhone::orderConfirmedFromThePhone()
{
    m_pc->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("少冰")));
    const QJsonObject first = step(cmd("waitOrder", {{QStringLiteral("page"), 0},
                                                    {QStringLiteral("machine"), QString::fromLatin1(kMachine)},
                                                    {QStringLiteral("goods"), QStringLiteral("可乐 × 2瓶")}}));
    QVERIFY2(!first.isEmpty(), qPrintable(m_browser.error()));
    const QString card = first.value(QStringLiteral("text")).toString();
    QVERIFY2(card.contains(QStringLiteral("金额：5 元")) && card.contains(QStringLiteral("备注：少冰")), qPrintable(card));
    QCOMPARE(strings(first.value(QStringLiteral("buttons"))),
             (QStringList{QStringLiteral("确认"), QStringLiteral("拒绝"), QStringLiteral("售罄")}));

    m_pc->datagram("BellSale", proto::salePayload("G0000000001", "3", QByteArray()));
    const QJsonObject both = step(cmd("waitOrder", {{QStringLiteral("page"), 0},
                                                   {QStringLiteral("machine"), QString::fromLatin1(kMachine)},
                                                   {QStringLiteral("goods"), QStringLiteral("可乐 × 3瓶")}}));
    QVERIFY2(!both.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(strings(both.value(QStringLiteral("orders"))),
             (QStringList{QStringLiteral("pc07 可乐 × 3瓶"), QStringLiteral("pc07 可乐 × 2瓶")}));
    QCOMPARE(both.value(QStringLiteral("count")).toString(), QStringLiteral("（2）"));

    const QJsonObject second = step(cmd("openSecond", {{QStringLiteral("url"), url()}, {QStringLiteral("holdUpdates"), true}}));
    QVERIFY2(!second.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(second.value(QStringLiteral("kind")).toString(), QStringLiteral("list"));
    m_stalePage = second.value(QStringLiteral("page")).toInt();
    QVERIFY2(!step(cmd("connected", {{QStringLiteral("page"), m_stalePage}})).isEmpty(), qPrintable(m_browser.error()));
    const QJsonObject stale = step(cmd("waitOrder", {{QStringLiteral("page"), m_stalePage},
                                                    {QStringLiteral("machine"), QString::fromLatin1(kMachine)},
                                                    {QStringLiteral("goods"), QStringLiteral("可乐 × 2瓶")}}));
    QVERIFY2(!stale.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(strings(stale.value(QStringLiteral("orders"))).size(), 2);

    const QJsonObject pressed = step(cmd("press", {{QStringLiteral("page"), 0},
                                                  {QStringLiteral("machine"), QString::fromLatin1(kMachine)},
                                                  {QStringLiteral("goods"), QStringLiteral("可乐 × 2瓶")},
                                                  {QStringLiteral("button"), QStringLiteral("confirm")}}));
    QVERIFY2(!pressed.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(pressed.value(QStringLiteral("pressed")).toString(), QStringLiteral("确认"));
    QCOMPARE(pressed.value(QStringLiteral("notice")).toString(), QStringLiteral("已确认：pc07 可乐 × 2"));
    QCOMPARE(pressed.value(QStringLiteral("listMoved")).toDouble(), 0.0);

    QVERIFY2(m_pc->waitDatagrams(4), "the machine got no receipt");
    const proto::Datagram receipt = m_pc->datagrams().last();
    QCOMPARE(receipt.type, QByteArray("SendSaleConfirm"));
    QCOMPARE(receipt.payload, gbk("谢谢你购买以下商品：") + '\r' + gbk("商品名称：可乐") + '\r' + gbk("数量：2瓶"));
}

void TestBrowserPhone::orderRefusedFromThePhone()
{
    const QJsonObject pressed = step(cmd("press", {{QStringLiteral("page"), 0},
                                                  {QStringLiteral("machine"), QString::fromLatin1(kMachine)},
                                                  {QStringLiteral("goods"), QStringLiteral("可乐 × 3瓶")},
                                                  {QStringLiteral("button"), QStringLiteral("refuse")}}));
    QVERIFY2(!pressed.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(pressed.value(QStringLiteral("pressed")).toString(), QStringLiteral("拒绝"));
    QCOMPARE(pressed.value(QStringLiteral("notice")).toString(), QStringLiteral("已拒绝：pc07 可乐 × 3"));
    QCOMPARE(pressed.value(QStringLiteral("listMoved")).toDouble(), 0.0);

    QVERIFY2(m_pc->waitDatagrams(5), "the machine was not told of the refusal");
    const proto::Datagram refusal = m_pc->datagrams().last();
    QCOMPARE(refusal.type, QByteArray("SendGB"));
    QCOMPARE(refusal.payload, gbk("您订购的 可乐 ×3 未能受理，请联系服务台。"));
}

// The second phone still shows both orders: pressing either tells the
// waiter it was settled, drops it, and sends the machine nothing.
void TestBrowserPhone::settledOrderPressedAgainIsTold()
{
    QVERIFY2(m_stalePage > 0, "the second phone did not open");
    const struct {
        const char *goods;
        const char *button;
        SaleConfirm::Outcome outcome;
    } cases[] = {
        {"可乐 × 2瓶", "refuse", SaleConfirm::Outcome::AlreadyConfirmed},
        {"可乐 × 3瓶", "confirm", SaleConfirm::Outcome::AlreadyRefused},
    };
    for (const auto &c : cases) {
        const QJsonObject pressed = step(cmd("press", {{QStringLiteral("page"), m_stalePage},
                                                      {QStringLiteral("machine"), QString::fromLatin1(kMachine)},
                                                      {QStringLiteral("goods"), QString::fromUtf8(c.goods)},
                                                      {QStringLiteral("button"), QLatin1String(c.button)}}));
        QVERIFY2(!pressed.isEmpty(), qPrintable(m_browser.error()));
        QCOMPARE(pressed.value(QStringLiteral("notice")).toString(), SaleConfirm::settledText(c.outcome));
        QCOMPARE(pressed.value(QStringLiteral("listMoved")).toDouble(), 0.0);
    }
    QVERIFY(m_pc->roundTrip());
    QCOMPARE(m_pc->datagrams().size(), 5);
}

// Calls and orders of two machines, newest first on the page (and the
// screenshot's picture, when asked for).
void TestBrowserPhone::severalMachinesListedNewestFirst()
{
    // Another machine: the desk knows machines by their address.
    RawClient other(kLineMs);
    QVERIFY(other.open(m_port, QHostAddress(QStringLiteral("127.0.0.2"))));
    QVERIFY(logOn(other, kOtherMachine));
    other.datagram("BellCall", proto::callPayload("CFWY"));
    other.datagram("BellSale", proto::salePayload("G0000000002", "1", QByteArray()));
    m_pc->datagram("BellCall", proto::callPayload("CTXT", gbk("耳机没声音，麻烦来看一下")));
    m_pc->datagram("BellSale", proto::salePayload("G0000000001", "1", gbk("要冰的")));
    other.datagram("BellSale", proto::salePayload("G0000000001", "2", QByteArray()));
    // The machines' lines go to the desk on two connections: wait for each
    // event, then look at the order of the lists.
    QVERIFY2(!step(cmd("waitCall", {{QStringLiteral("page"), 0}, {QStringLiteral("machine"), QStringLiteral("pc12")},
                                   {QStringLiteral("kind"), QStringLiteral("呼叫服务员")}})).isEmpty(),
             qPrintable(m_browser.error()));
    const QJsonObject calls = step(cmd("waitCall", {{QStringLiteral("page"), 0}, {QStringLiteral("machine"), QStringLiteral("pc07")},
                                                   {QStringLiteral("kind"), QStringLiteral("耳机没声音，麻烦来看一下")}}));
    QVERIFY2(!calls.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(strings(calls.value(QStringLiteral("calls"))).size(), 3);
    QCOMPARE(strings(calls.value(QStringLiteral("calls"))).last(), QStringLiteral("pc07 呼叫网管"));
    QVERIFY2(!step(cmd("waitOrder", {{QStringLiteral("page"), 0}, {QStringLiteral("machine"), QStringLiteral("pc12")},
                                    {QStringLiteral("goods"), QStringLiteral("薯片 × 1袋")}})).isEmpty(),
             qPrintable(m_browser.error()));
    QVERIFY2(!step(cmd("waitOrder", {{QStringLiteral("page"), 0}, {QStringLiteral("machine"), QStringLiteral("pc07")},
                                    {QStringLiteral("goods"), QStringLiteral("可乐 × 1瓶")}})).isEmpty(),
             qPrintable(m_browser.error()));
    const QJsonObject orders = step(cmd("waitOrder", {{QStringLiteral("page"), 0}, {QStringLiteral("machine"), QStringLiteral("pc12")},
                                                     {QStringLiteral("goods"), QStringLiteral("可乐 × 2瓶")}}));
    QVERIFY2(!orders.isEmpty(), qPrintable(m_browser.error()));
    // pc12's two orders went on one connection, in that order.
    const QStringList listed = strings(orders.value(QStringLiteral("orders")));
    QCOMPARE(listed.size(), 3);
    QVERIFY2(listed.indexOf(QStringLiteral("pc12 可乐 × 2瓶")) < listed.indexOf(QStringLiteral("pc12 薯片 × 1袋")),
             qPrintable(listed.join(u'|')));
    QCOMPARE(orders.value(QStringLiteral("count")).toString(), QStringLiteral("（3）"));

    const QString shot = qEnvironmentVariable("BV_PHONE_SCREENSHOT");
    if (!shot.isEmpty()) {
        const QJsonObject saved = step(cmd("screenshot", {{QStringLiteral("page"), 0}, {QStringLiteral("path"), shot}}));
        QVERIFY2(!saved.isEmpty(), qPrintable(m_browser.error()));
        qInfo("screenshot: %s", qPrintable(shot));
    }
}

// "售罄" on an order: the order stays listed, its goods is sold out, and
// the machine's next order for it is refused with "商品已售罄".
void TestBrowserPhone::soldOutFromThePhone()
{
    const QJsonObject pressed = step(cmd("press", {{QStringLiteral("page"), 0},
                                                  {QStringLiteral("machine"), QString::fromLatin1(kMachine)},
                                                  {QStringLiteral("goods"), QStringLiteral("可乐 × 1瓶")},
                                                  {QStringLiteral("button"), QStringLiteral("soldout")}}));
    QVERIFY2(!pressed.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(pressed.value(QStringLiteral("pressed")).toString(), QStringLiteral("售罄"));
    QCOMPARE(pressed.value(QStringLiteral("notice")).toString(), QStringLiteral("已标为售罄：可乐"));
    QCOMPARE(pressed.value(QStringLiteral("listMoved")).toDouble(), 0.0);

    QVERIFY(m_pc->roundTrip());
    const qsizetype before = m_pc->datagrams().size();
    m_pc->datagram("BellSale", proto::salePayload("G0000000001", "1", QByteArray()));
    QVERIFY2(m_pc->waitDatagrams(int(before) + 1), "the machine was not told the goods is sold out");
    const proto::Datagram told = m_pc->datagrams().last();
    QCOMPARE(told.type, QByteArray("SendGB"));
    QCOMPARE(told.payload, gbk("商品已售罄"));
}

// The waiter takes the machine's first call with a quick reply: the call
// shows who took it, the machine hears the reply, and nothing above the
// calls moved. The line at the top says whether the screen stays awake.
void TestBrowserPhone::callTakenWithAQuickReply()
{
    const int heard = int(m_pc->datagrams().size());
    const QJsonObject taken = step(cmd("takeCall", {{QStringLiteral("page"), 0},
                                                   {QStringLiteral("machine"), QString::fromLatin1(kMachine)},
                                                   {QStringLiteral("kind"), QStringLiteral("呼叫网管")},
                                                   {QStringLiteral("reply"), QStringLiteral("马上到")}}));
    QVERIFY2(!taken.isEmpty(), qPrintable(m_browser.error()));
    QCOMPARE(taken.value(QStringLiteral("taken")).toString(), QStringLiteral("已由 小王 处理：马上到"));
    QCOMPARE(taken.value(QStringLiteral("notice")).toString(), QStringLiteral("已处理：pc07，已回复“马上到”"));
    QCOMPARE(taken.value(QStringLiteral("count")).toString(), QStringLiteral("（未处理 2）"));
    QCOMPARE(taken.value(QStringLiteral("listMoved")).toDouble(), 0.0);
    QVERIFY(!taken.value(QStringLiteral("wake")).toString().isEmpty());
    QVERIFY2(m_pc->waitDatagrams(heard + 1), "the machine was not told");
    QCOMPARE(m_pc->datagrams().last().type, QByteArray("SendGB"));
    QCOMPARE(m_pc->datagrams().last().payload, gbk("马上到"));
}

void TestBrowserPhone::cleanupTestCase()
{
    stopAll();
}

void TestBrowserPhone::stopAll()
{
    m_browser.quit();
    m_pc.reset();
    m_server.reset();
}

QTEST_GUILESS_MAIN(TestBrowserPhone)
#include "tst_browser_phone.moc"
