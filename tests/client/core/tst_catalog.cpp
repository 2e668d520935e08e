// Ordering against a scripted server: the two catalogue queries as they
// travel, answers matched to the requests that asked for them, empty and
// failed answers, photos, and the order itself.
#include "client/core/clientcore.h"
#include "common/platform/platform.h"
#include "common/ui/messages.h"
#include "tests/support/fakeserver.h"
#include "tests/support/gbk.h"
#include "tests/support/temphome.h"
#include "tests/support/waiting.h"

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

using namespace bv::client;
using bv::test::chopCrLf;
using bv::test::FakeServer;
using bv::test::gbk;
using bv::test::roundTrip;
using bv::test::roundTripLine;
using bv::test::TempHome;
namespace proto = bv::common::proto;

namespace {

// The answers set up in init() are keyed by the statement built from these names, so a category
// spelled otherwise gets the empty default answer instead of its rows.
const QString kDrinks = QStringLiteral("饮料");
const QString kSmokes = QStringLiteral("香烟");
const QString kSnacks = QStringLiteral("快餐");

} // namespace

// Slots share this one object, so init() has to rebuild everything a case may change. Each case
// starts with two lines already at the server, the opening request and the logon, so the first
// line a case causes on that connection is lines().at(2).
class TestCatalog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void queriesAsTheyTravel();
    void categoryFillsList();
    void overlappingCategories();
    void rowChangeWhilePhotoLoads();
    void emptyCategory();
    void failedAnswerKeepsListClosed();
    void photos_data();
    void photos();
    void shortRowsReadEmpty();
    void reconnectUsesFunctionCode();
    void categoryWithoutServer();
    void order_data();
    void order();
    void orderAfterConnectionLost();

private:
    // Declared before the core, so that even without cleanup() the core would be destroyed first,
    // while its server still exists.
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<ClientCore> m_core;
    bv::common::ui::ScriptedMessages m_msgs;
    // Answers by exact statement text. The server's handler looks them up when it is called, so a
    // case can replace an entry after init() as long as it does so before the query is sent.
    QMap<QString, FakeServer::Answer> m_answers;
};

// Logs a fresh core on to a fresh server. The order matters: the server must exist before its port
// can be written to the ini file, and the ini file before the core starts. Qt Test skips the case
// if a check in here fails.
void TestCatalog::init()
{
    // Drops messages and scripted answers left by the previous case; many cases compare the exact
    // number shown.
    m_msgs = {};
    bv::common::ui::setMessages(&m_msgs);
    m_server = std::make_unique<FakeServer>();
    m_answers.clear();
    // The second price has trailing zeros so that a case can see them removed: "3.0000" is
    // expected to read "3", while "2.5" stays as it is.
    m_answers[GoodsCatalog::goodsQuery(kDrinks)] = {"200", {
        {"G0000000001", gbk("饮料"), gbk("可乐"), "2.5", gbk("瓶")},
        {"G0000000002", gbk("饮料"), gbk("红茶"), "3.0000", gbk("瓶")},
    }};
    m_answers[GoodsCatalog::goodsQuery(kSmokes)] = {"200", {
        {"G0000000003", gbk("香烟"), gbk("红塔山"), "10", gbk("包")},
    }};
    m_answers[GoodsCatalog::goodsQuery(kSnacks)] = {"200", {}};
    // A statement without an entry succeeds with no rows. Photo queries that a case does not
    // script are therefore answered too, and still lead to a photo change.
    m_server->sql = [this](const QString &st) {
        return m_answers.value(st, FakeServer::Answer{"200", {}});
    };
    m_home = std::make_unique<TempHome>();
    QVERIFY(m_home->writeClientIni(m_server->port()));
    m_core = std::make_unique<ClientCore>(m_home->path());
    // Must come before start(), because the logon line carries this name.
    m_core->setComputerName(QStringLiteral("pc-12"));
    QVERIFY(m_core->start());
    // Waits for the opening request and the logon line, so neither can arrive late and shift the
    // line counts of a case.
    QVERIFY(m_server->waitForLines(2));
}

// The core goes before the server, so it never sees its connection drop here. The message hook is
// cleared last, because m_msgs must not stay registered beyond the case that uses it.
void TestCatalog::cleanup()
{
    m_core.reset();
    m_server.reset();
    bv::common::ui::setMessages(nullptr);
}

void TestCatalog::queriesAsTheyTravel()
{
    // Both statements are spelled out here because the other cases build them with the same
    // functions on both sides and would not notice a changed wording.
    QCOMPARE(GoodsCatalog::goodsQuery(kDrinks),
             QStringLiteral("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\"饮料\""));
    QCOMPARE(GoodsCatalog::photoQuery(QStringLiteral("G0000000001")),
             QStringLiteral("SELECT GPHOTO FROM Goods where GID=\"G0000000001\""));
    auto &cat = m_core->catalog();
    QVERIFY(cat.rbnYLClick(kDrinks));
    // Two logon lines, the goods query, and the photo query that follows without any further call
    // once the list opens on its first row.
    QVERIFY(m_server->waitForLines(4));
    // The statement is the single field of the block, in GBK.
    QCOMPARE(m_server->lines().at(2),
             chopCrLf(proto::encodeRequest("ADOSQL", {{proto::toGbk(GoodsCatalog::goodsQuery(kDrinks))}})));
    QCOMPARE(m_server->lines().at(3),
             chopCrLf(proto::encodeRequest("ADOSQL", {{"SELECT GPHOTO FROM Goods where GID=\"G0000000001\""}})));
}

// Follows one category from click to photo: the list closes within the click, opens when the
// answer is handled, and then asks for the photo of the current row. Moving to another row repeats
// only the last part.
void TestCatalog::categoryFillsList()
{
    auto &cat = m_core->catalog();
    QSignalSpy closed(&cat, &GoodsCatalog::goodsClosed);
    QSignalSpy opened(&cat, &GoodsCatalog::goodsOpened);
    QSignalSpy changed(&cat, &GoodsCatalog::goodsDataChange);
    QSignalSpy photo(&cat, &GoodsCatalog::photoDataChange);
    QVERIFY(cat.rbnYLClick(kDrinks));
    // No waiting here: the close is signalled before rbnYLClick() returns, whereas the opening
    // needs the event loop and is waited for below.
    QCOMPARE(closed.size(), 1);
    QVERIFY(!cat.goodsOpen());
    QTRY_VERIFY(cat.goodsOpen());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(cat.rows().size(), 2);
    QCOMPARE(cat.rows().at(0).gname, QStringLiteral("可乐"));
    QCOMPARE(cat.rows().at(1).price, QStringLiteral("3"));
    QCOMPARE(cat.currentRow(), 0);
    // The label is the price, "元/" and the unit of the current row, so "2.5" and "瓶" give
    // "2.5元/瓶".
    QCOMPARE(cat.priceLabel(), QStringLiteral("2.5元/瓶"));
    // The photo answer has no row here, yet it counts as a change. Waiting for it keeps the first
    // photo apart from the one asked for after the row moves.
    QTRY_COMPARE(photo.size(), 1);

    cat.setCurrentRow(1);
    // The row change is signalled inside setCurrentRow(); only the photo has to wait for the
    // server.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(cat.priceLabel(), QStringLiteral("3元/瓶"));
    cat.setCurrentRow(1);   // no move, no change
    QCOMPARE(changed.size(), 2);
    QTRY_COMPARE(photo.size(), 2);
    // One goods query and one photo query per row visited; selecting row 1 again adds none.
    QCOMPARE(m_server->statements(), (QList<QString>{
        GoodsCatalog::goodsQuery(kDrinks),
        GoodsCatalog::photoQuery(QStringLiteral("G0000000001")),
        GoodsCatalog::photoQuery(QStringLiteral("G0000000002")),
    }));
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestCatalog::overlappingCategories()
{
    // A second category chosen before the first answer came: the list ends
    // up with the second, and no photo is asked for the first.
    m_server->holdReplies = true;
    auto &cat = m_core->catalog();
    QSignalSpy opened(&cat, &GoodsCatalog::goodsOpened);
    QVERIFY(cat.rbnYLClick(kDrinks));
    QVERIFY(cat.rbnYLClick(kSmokes));
    // Both goods queries must be at the server before the replies are let go, or the two requests
    // would not overlap.
    QVERIFY(m_server->waitForLines(4));
    m_server->holdReplies = false;
    // The count proves that both answers really were held back until now.
    QCOMPARE(m_server->releaseReplies(), 2);
    QTRY_VERIFY(cat.goodsOpen());
    QVERIFY(roundTrip(m_core->connection()));   // every query asked has arrived
    // Two goods queries and a single photo query. The answer for the drinks arrives as well, but
    // it neither opens the list nor asks for a photo.
    QCOMPARE(m_server->statements().size(), 3);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(cat.rows().size(), 1);
    QCOMPARE(cat.rows().first().gname, QStringLiteral("红塔山"));
    QCOMPARE(m_server->statements().last(), GoodsCatalog::photoQuery(QStringLiteral("G0000000003")));
}

void TestCatalog::rowChangeWhilePhotoLoads()
{
    // The two photos differ in their bytes, so the final comparison tells whose answer was kept.
    const QByteArray bmp1 = "BM-one";
    const QByteArray bmp2 = "BM-two";
    m_answers[GoodsCatalog::photoQuery(QStringLiteral("G0000000001"))] = {"200", {{bmp1}}};
    m_answers[GoodsCatalog::photoQuery(QStringLiteral("G0000000002"))] = {"200", {{bmp2}}};
    auto &cat = m_core->catalog();
    QVERIFY(cat.rbnYLClick(kDrinks));
    QTRY_VERIFY(cat.goodsOpen());
    m_server->holdReplies = true;
    QTRY_COMPARE(m_server->statements().size(), 2);   // first photo asked
    QSignalSpy photo(&cat, &GoodsCatalog::photoDataChange);
    // The goods answer went out before holding; the first photo is held.
    cat.setCurrentRow(1);
    // One goods query and one photo query for each of the two rows.
    QTRY_COMPARE(m_server->statements().size(), 3);
    m_server->holdReplies = false;
    m_server->releaseReplies();
    QTRY_COMPARE(photo.size(), 1);
    // Both held answers have been handled once a later one is: the first
    // photo's answer changed nothing.
    QVERIFY(roundTrip(m_core->connection()));
    QCOMPARE(photo.size(), 1);
    QCOMPARE(cat.photo(), bmp2);
}

// An empty answer is still a success: the list opens and signals one change, but with row -1 there
// is no current item and so nothing to ask a photo for.
void TestCatalog::emptyCategory()
{
    auto &cat = m_core->catalog();
    QSignalSpy changed(&cat, &GoodsCatalog::goodsDataChange);
    QVERIFY(cat.rbnYLClick(kSnacks));
    QTRY_VERIFY(cat.goodsOpen());
    QCOMPARE(changed.size(), 1);
    QVERIFY(cat.rows().isEmpty());
    QCOMPARE(cat.currentRow(), -1);
    QVERIFY(!cat.current());
    // A photo query sent by mistake would reach the server ahead of this round trip, so the count
    // below can be trusted to include it.
    QVERIFY(roundTrip(m_core->connection()));
    QCOMPARE(m_server->statements().size(), 1);   // no photo query
}

// Loads one category first, so that the refused second one has rows to clear and an open list to
// close.
void TestCatalog::failedAnswerKeepsListClosed()
{
    auto &cat = m_core->catalog();
    QVERIFY(cat.rbnYLClick(kDrinks));
    QTRY_VERIFY(cat.goodsOpen());
    m_answers[GoodsCatalog::goodsQuery(kSmokes)] = {"400", {{"Syntax error", "x"}}};
    // Created after the first category has opened, so a count of zero speaks for the refused one
    // alone.
    QSignalSpy opened(&cat, &GoodsCatalog::goodsOpened);
    QSignalSpy changed(&cat, &GoodsCatalog::goodsDataChange);
    QVERIFY(cat.rbnYLClick(kSmokes));
    // The old rows go with the click itself, before any answer; a refusal does not bring them
    // back.
    QVERIFY(cat.rows().isEmpty());
    // The refusal has been handled once a later answer is.
    QVERIFY(roundTrip(m_core->connection()));
    // The drinks, the photo of their first row, and the refused query. The refusal is silent: no
    // message is shown for it.
    QCOMPARE(m_server->statements().size(), 3);
    QVERIFY(!cat.goodsOpen());
    QCOMPARE(opened.size(), 0);
    QCOMPARE(changed.size(), 0);
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestCatalog::photos_data()
{
    // Besides ordinary bytes this holds CR, LF and NUL as well as 0x14 and 0x7f, which also occur
    // in encoded requests, so a photo that arrives unchanged shows that the field survives the
    // framing. The length is given for the last part because a plain literal would stop at the
    // NUL.
    const QByteArray bmp = "BM" + QByteArray(30, '\x14') + QByteArray(3, '\x7f') + QByteArray("\r\n\0", 3);
    // Eight bytes ahead of the picture, numbers in little-endian order. The picture has 2 + 30 + 3
    // + 3 = 38 bytes, so the header reads 01 00 00 01 26 00 00 00.
    QByteArray header(8, 0);
    qToLittleEndian<quint16>(1, header.data());
    qToLittleEndian<quint16>(0x0100, header.data() + 2);
    qToLittleEndian<quint32>(bmp.size(), header.data() + 4);
    QTest::addColumn<FakeServer::Answer>("answer");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("photo");
    QTest::newRow("bitmap") << FakeServer::Answer{"200", {{bmp}}} << true << bmp;
    QTest::newRow("header skipped") << FakeServer::Answer{"200", {{header + bmp}}} << true << bmp;
    // An empty field and a missing row end alike, with an open photo that has no bytes; only an
    // error leaves the photo closed.
    QTest::newRow("empty field") << FakeServer::Answer{"200", {{""}}} << true << QByteArray();
    QTest::newRow("no row") << FakeServer::Answer{"200", {}} << true << QByteArray();
    QTest::newRow("error") << FakeServer::Answer{"400", {{"failed"}}} << false << QByteArray();
}

void TestCatalog::photos()
{
    QFETCH(FakeServer::Answer, answer);
    QFETCH(bool, open);
    QFETCH(QByteArray, photo);
    // Set before the click, because opening the list asks for the photo at once. This category has
    // a single row, so exactly one photo query follows.
    m_answers[GoodsCatalog::photoQuery(QStringLiteral("G0000000003"))] = answer;
    auto &cat = m_core->catalog();
    QSignalSpy spy(&cat, &GoodsCatalog::photoDataChange);
    QVERIFY(cat.rbnYLClick(kSmokes));
    QTRY_COMPARE(m_server->statements().size(), 2);
    // A signal that should come can be waited for; one that should not come needs a later answer
    // as proof that its time has passed.
    if (open) {
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(cat.photo(), photo);
    } else {
        QVERIFY(roundTrip(m_core->connection()));   // the refusal has been handled
        QCOMPARE(spy.size(), 0);
    }
    QCOMPARE(cat.photoOpen(), open);
}

// The row has three fields instead of five. The missing price and unit read as empty strings, and
// the label keeps only its fixed part.
void TestCatalog::shortRowsReadEmpty()
{
    m_answers[GoodsCatalog::goodsQuery(kDrinks)] = {"200", {{"G0000000009", gbk("饮料"), gbk("矿泉水")}}};
    auto &cat = m_core->catalog();
    QVERIFY(cat.rbnYLClick(kDrinks));
    QTRY_VERIFY(cat.goodsOpen());
    QCOMPARE(cat.rows().first().price, QString());
    QCOMPARE(cat.rows().first().gunit, QString());
    QCOMPARE(cat.priceLabel(), QStringLiteral("元/"));
}

// Uses the category without rows, so no photo query gets among the lines compared below.
void TestCatalog::reconnectUsesFunctionCode()
{
    auto &cat = m_core->catalog();
    QVERIFY(cat.rbnYLClick(kSnacks));
    QTRY_VERIFY(cat.goodsOpen());
    m_server->closeConnection();
    QTRY_VERIFY(!m_core->isConnected());
    // After a catalogue query, the opening request carries "ADOSQL".
    QVERIFY(cat.rbnYLClick(kSnacks));
    // Checked without waiting: the click itself reconnects before it returns.
    QCOMPARE(m_server->connectionCount(), 2);
    // The line list starts anew with the connection: opening request, logon, then the goods query.
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines().at(0), chopCrLf(proto::encodeRequest("ADOSQL", {})));
    QCOMPARE(m_server->lines().at(1), chopCrLf(proto::encodeDatagram("BellLogon", "@pc-12#")));
    QTRY_VERIFY(cat.goodsOpen());
}

void TestCatalog::categoryWithoutServer()
{
    auto &cat = m_core->catalog();
    QVERIFY(cat.rbnYLClick(kDrinks));
    QTRY_VERIFY(cat.goodsOpen());
    // Destroying the server also ends its listening, so a new connection is refused.
    // closeConnection() drops only the present one.
    m_server.reset();
    QTRY_VERIFY(!m_core->isConnected());
    QSignalSpy closed(&cat, &GoodsCatalog::goodsClosed);
    QVERIFY(!cat.rbnYLClick(kSmokes));
    QCOMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(m_msgs.shown.first().text, QStringLiteral("连接服务器失败，请重试！"));
    // The click gives up before it closes the list, so a failed connection leaves the earlier
    // category on display.
    QCOMPARE(closed.size(), 0);
    QCOMPARE(cat.rows().size(), 2);   // keeps its rows
    m_server = std::make_unique<FakeServer>();
}

void TestCatalog::order_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");   // empty: none asked
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("payload"); // empty: nothing sent
    // The count appears as typed, while the total is calculated from its value. The lines are
    // separated by a bare CR.
    const QString q = QStringLiteral("您是否确认需要购买下列商品：\r商品名称：可乐\r数量：%1\r共计：%2");
    QTest::newRow("2.5 x 3") << "2.5" << "3" << "多加冰" << true << q.arg("3", "7.5") << ""
                             << QByteArray("@G0000000001#3$") + gbk("多加冰");
    // Leading zeros are kept in the question and in the payload, but the total uses the value: 2.5
    // x 7 = 17.5.
    QTest::newRow("007 as typed") << "2.5" << "007" << "" << true << q.arg("007", "17.5") << ""
                                  << QByteArray("@G0000000001#007$");
    QTest::newRow("remark untrimmed") << "2.5" << "2" << " a " << true << q.arg("2", "5") << ""
                                      << QByteArray("@G0000000001#2$ a ");
    // The remark is the last part of the payload and goes out unescaped, even when it contains the
    // marks that separate the other parts.
    QTest::newRow("marks in remark") << "2.5" << "1" << "@#$" << true << q.arg("1", "2.5") << ""
                                     << QByteArray("@G0000000001#1$@#$");
    QTest::newRow("answered no") << "2.5" << "1" << "" << false << q.arg("1", "2.5") << ""
                                 << QByteArray();
    // Only what the desk can store goes out: digits only, at most five, a
    // value from 1 to 32767. Anything else is refused before the question.
    QTest::newRow("largest") << "2.5" << "32767" << "" << true << q.arg("32767", "81917.5") << ""
                             << QByteArray("@G0000000001#32767$");
    // The limit of five counts characters, not value: "00005" still passes and costs 2.5 x 5 =
    // 12.5.
    QTest::newRow("five digits") << "2.5" << "00005" << "" << true << q.arg("00005", "12.5") << ""
                                 << QByteArray("@G0000000001#00005$");
    const QString empty = QStringLiteral("请填写购买数量！");
    const QString digits = QStringLiteral("购买数量只能填写数字！");
    const QString tooLong = QStringLiteral("购买数量最多填写5位数字！");
    const QString range = QStringLiteral("购买数量必须在1到32767之间！");
    // Rows with two possible faults fix the order of the checks. "000005" has a valid value but
    // six characters, so it is too long; "99999999999" is out of range as well, yet the length is
    // reported; "00000" passes the length and fails the range.
    const struct {
        const char *row;
        const char *count;
        QString error;
    } refused[] = {
        {"empty count", "", empty},
        {"leading blank", " 5", digits},
        {"trailing blank", "5 ", digits},
        {"plus sign", "+5", digits},
        {"minus sign", "-5", digits},
        {"decimal", "1.5", digits},
        {"pasted letters", "2x", digits},
        {"full-width digit", "\xef\xbc\x93", digits},
        {"zero", "0", range},
        {"zeros", "00000", range},
        {"above 32767", "32768", range},
        {"40000", "40000", range},
        {"six digits", "000005", tooLong},
        {"beyond 32 bits", "99999999999", tooLong},
    };
    for (const auto &r : refused)
        QTest::newRow(r.row) << "2.5" << QString::fromUtf8(r.count) << "" << true << "" << r.error
                             << QByteArray();
    // The count is valid here, so only the price can be refused. The message quotes the price text
    // as it was given.
    QTest::newRow("price not a number") << "abc" << "1" << "" << true << ""
                                        << QStringLiteral("商品价格无效：abc") << QByteArray();
}

void TestCatalog::order()
{
    QFETCH(QString, price);
    QFETCH(QString, count);
    QFETCH(QString, remark);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(QString, error);
    QFETCH(QByteArray, payload);
    // One answer is enough, since an order asks at most one question. The refused rows never use
    // it.
    m_msgs.answers = {yes ? bv::common::ui::Answer::Yes : bv::common::ui::Answer::No};
    const bool sent = m_core->placeOrder(
        {QStringLiteral("G0000000001"), QStringLiteral("可乐"), price, count, remark});
    QCOMPARE(sent, !payload.isEmpty());
    QList<bv::common::ui::ScriptedMessages::Shown> expected;
    if (!question.isEmpty())
        expected.append({QStringLiteral("question"), question});
    if (!error.isEmpty())
        expected.append({QStringLiteral("error"), error});
    // Compared first, so that the loop stays within both lists.
    QCOMPARE(m_msgs.shown.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(m_msgs.shown.at(i).kind, expected.at(i).kind);
        QCOMPARE(m_msgs.shown.at(i).text, expected.at(i).text);
    }
    if (!payload.isEmpty()) {
        // Two logon lines and the order.
        QVERIFY(m_server->waitForLines(3));
        QCOMPARE(m_server->lines().last(), chopCrLf(proto::encodeDatagram("BellSale", payload)));
    } else {
        // Nothing went out: the next line the server gets is the round trip's.
        QVERIFY(roundTrip(m_core->connection()));
        QCOMPARE(m_server->lines().size(), 3);
        QCOMPARE(m_server->lines().last(), roundTripLine(m_core->connection()));
    }
}

// The server still listens here, so a reconnect would succeed and be counted. The question is
// asked first all the same; the lost connection is reported only after the customer has said yes.
void TestCatalog::orderAfterConnectionLost()
{
    m_server->closeConnection();
    QTRY_VERIFY(!m_core->isConnected());
    m_msgs.answers = {bv::common::ui::Answer::Yes};
    QVERIFY(!m_core->placeOrder({QStringLiteral("G0000000001"), QStringLiteral("可乐"),
                                   QStringLiteral("2.5"), QStringLiteral("1"), QString()}));
    QCOMPARE(m_msgs.shown.size(), 2);
    QCOMPARE(m_msgs.shown.last().kind, QStringLiteral("error"));
    QCOMPARE(m_msgs.shown.last().text, QStringLiteral("与服务器的连接已断开，请重试！"));
    QCOMPARE(m_server->connectionCount(), 1);   // no reconnect on this path
}

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
