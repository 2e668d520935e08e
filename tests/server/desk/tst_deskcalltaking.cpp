// Taking calls without windows: a call is open until taken at the desk or
// on a phone; the first taker wins and a later one is told who took it;
// the calling machine alone is told (the acknowledgement, or the reply in
// its place); today's list keeps its order and counts the open calls; the
// history shows and exports who took a call, when, and the reply. Real
// SQLite files in a temporary folder, a fixed clock, scripted boxes.

#include "server/desk/core/callsettings.h"
#include "server/desk/core/calltaking.h"
#include "server/desk/core/historybrowser.h"
#include "server/desk/core/settingsactions.h"
#include "tests/server/desk/deskrecordsfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace bv::server::desk;
using bv::server::desk::test::at;
using bv::server::desk::test::Desk;
using bv::server::desk::test::Sent;
using Outcome = CallTaking::Outcome;

// Qt Test runs these slots in declaration order and calls a test once per row of the _data slot
// sharing its name. The call tests each build their own Desk, so no call, message or box carries
// over from one to the next.
class TestDeskCallTaking : public QObject {
    Q_OBJECT
private slots:
    void newCallsAreOpen();
    void takers_data();
    void takers();
    void replyTooLongStoresAndSendsNothing();
    void unknownCallIsNotFound();
    void deskTakesTheSelectedCall();
    void deskToldWhenTakenElsewhere();
    void listKeepsOrderAndCountsOpenCalls();
    void historyShowsAndExportsWhoWhenReply();
    void callSettings_data();
    void callSettings();
};

namespace {

// Reads one field down the rows, in the list's current order. Values are compared as text, so a
// NULL field and an empty one look the same here.
QStringList column(const bv::server::data::DataSet &ds, const char *field)
{
    QStringList out;
    for (int r = 0; r < ds.recordCount(); ++r)
        out << ds.valueAt(r, field).toString();
    return out;
}

// The wording is spelled out here instead of being taken from the code under test, so a change to
// what the machine is sent makes the takers rows fail.
const QString kAck = QStringLiteral("服务员已收到您的呼叫，请稍候");

} // namespace

void TestDeskCallTaking::newCallsAreOpen()
{
    Desk d;
    // Recorded straight into the table, without a taker, so the checks below see what a fresh row
    // holds by itself.
    const qint64 rowid = d.tables->calls.record("C1", "pc01", "1.1.1.1", "呼叫网管", at(5, 9));
    QVERIFY(rowid > 0);
    const auto c = d.tables->calls.find("C1");
    QVERIFY(c);
    QVERIFY(!c->taken);
    QVERIFY(c->by.isEmpty());
    QVERIFY(!c->takenDate.isValid());
    QCOMPARE(d.tables->calls.openTodayCount(), 1);
    // The row went in through the table, so the list has to run again before its state column can
    // be read.
    d.tables->qCallToday.requery();
    QCOMPARE(d.tables->qCallToday.value("CSTATE").toString(), QStringLiteral("未处理"));
}

// Each row: who takes the call in turn (with a reply or none), what each
// attempt comes to, and what the machine is sent.
void TestDeskCallTaking::takers_data()
{
    QTest::addColumn<QStringList>("who");      // "" is the desk
    QTest::addColumn<QStringList>("replies");
    // Outcomes are held as int and cast again in takers(). This list, who and replies are walked
    // by one index and must have equal length; sentTexts may be shorter, because a refused attempt
    // sends nothing.
    QTest::addColumn<QList<int>>("outcomes");  // Outcome per attempt
    QTest::addColumn<QStringList>("sentTexts");
    QTest::addColumn<QString>("storedBy");
    QTest::addColumn<QString>("storedReply");
    const int done = int(Outcome::Done), taken = int(Outcome::TakenAlready);
    QTest::newRow("desk") << QStringList{""} << QStringList{""} << QList<int>{done} << QStringList{kAck}
                          << "服务台" << "";
    QTest::newRow("phone") << QStringList{"小王"} << QStringList{""} << QList<int>{done} << QStringList{kAck}
                           << "小王" << "";
    QTest::newRow("quick reply replaces the acknowledgement")
        << QStringList{"小王"} << QStringList{"马上到"} << QList<int>{done} << QStringList{"马上到"} << "小王"
        << "马上到";
    // The surrounding blanks are gone from both the message sent and the reply stored.
    QTest::newRow("reply trimmed") << QStringList{""} << QStringList{"  请稍等 "} << QList<int>{done}
                                   << QStringList{"请稍等"} << "服务台" << "请稍等";
    // The attempts run one after the other, not in threads: the second finds the call taken, sends
    // nothing, and the stored name stays that of the first.
    QTest::newRow("both at once: the first wins, the other is told")
        << QStringList{"小王", "小李"} << QStringList{"", ""} << QList<int>{done, taken} << QStringList{kAck}
        << "小王" << "";
    QTest::newRow("desk after a phone") << QStringList{"小王", ""} << QStringList{"", "马上到"}
                                        << QList<int>{done, taken} << QStringList{kAck} << "小王" << "";
    QTest::newRow("phone after the desk") << QStringList{"", "小李"} << QStringList{"", ""}
                                          << QList<int>{done, taken} << QStringList{kAck} << "服务台" << "";
    // Being taken already does not shut out the taker: the same name with a reply comes to Done
    // again, so the machine gets two messages, the acknowledgement and then the reply.
    QTest::newRow("the taker replies later") << QStringList{"小王", "小王"} << QStringList{"", "请到服务台来"}
                                             << QList<int>{done, done} << QStringList{kAck, "请到服务台来"}
                                             << "小王" << "请到服务台来";
    // Without a reply the second attempt has nothing new to tell, so it counts as taken already
    // and the acknowledgement is not sent twice.
    QTest::newRow("the taker again without a reply")
        << QStringList{"小王", "小王"} << QStringList{"", ""} << QList<int>{done, taken} << QStringList{kAck}
        << "小王" << "";
    QTest::newRow("another cannot reply to a taken call")
        << QStringList{"", "小李"} << QStringList{"马上到", "请稍等"} << QList<int>{done, taken}
        << QStringList{"马上到"} << "服务台" << "马上到";
}

void TestDeskCallTaking::takers()
{
    QFETCH(QStringList, who);
    QFETCH(QStringList, replies);
    QFETCH(QList<int>, outcomes);
    QFETCH(QStringList, sentTexts);
    QFETCH(QString, storedBy);
    QFETCH(QString, storedReply);
    Desk d;
    // A bystander from another address. It must stay open and unmentioned in the messages, which
    // is why the open count goes from 2 to 1 and not to 0.
    const QString other = d.call("pc02", "1.1.1.2", at(5, 9));
    const QString cid = d.call("pc01", "1.1.1.1", at(5, 10));
    CallTaking taking(*d.tables, d.sender());
    QCOMPARE(taking.openCount(), 2);
    for (int i = 0; i < who.size(); ++i) {
        const auto result = taking.takeCall(cid, who[i], replies[i]);
        QCOMPARE(int(result.outcome), outcomes[i]);
        // A refused attempt must name the taker on record, not the one asking: with 小王 first and
        // 小李 second, 小李 is told 小王.
        if (result.outcome == Outcome::TakenAlready) {
            QCOMPARE(result.by, storedBy);
            QCOMPARE(CallTaking::outcomeText(result), QStringLiteral("这个呼叫已由 %1 处理了。").arg(storedBy));
        }
    }
    // The calling machine alone, by its address.
    QList<Sent> expected;
    for (const QString &t : sentTexts)
        expected.append({"SendGB", t, "1.1.1.1"});
    QCOMPARE(d.sent, expected);
    const auto c = d.tables->calls.find(cid);
    QVERIFY(c->taken);
    QCOMPARE(c->by, storedBy);
    // This holds only when the clock stands half a second past a whole one and the fraction is cut
    // off; rounding .500 up would store a time one second later.
    QCOMPARE(c->takenDate, d.now.addMSecs(-500)); // stored to the second
    QCOMPARE(c->reply, storedReply);
    QVERIFY(!d.tables->calls.find(other)->taken);
    QCOMPARE(taking.openCount(), 1);
}

void TestDeskCallTaking::replyTooLongStoresAndSendsNothing()
{
    Desk d;
    const QString cid = d.call("pc01", "1.1.1.1", at(5, 10));
    CallTaking taking(*d.tables, d.sender());
    const QString longReply(CallTaking::kMaxReplyChars + 1, QChar(u'好'));
    // The refusal is an exception, not an Outcome, and comes before any write or message. The call
    // is therefore still open and can be taken below with a reply that fits.
    QVERIFY_THROWS_EXCEPTION(InputRefused, taking.takeCall(cid, "小王", longReply));
    QVERIFY(!d.tables->calls.find(cid)->taken);
    QVERIFY(d.sent.isEmpty());
    // Exactly the limit fits, counted in characters.
    const QString fits = QString(CallTaking::kMaxReplyChars - 1, QChar(u'好')) + QString::fromUcs4(U"😀");
    // The emoji takes two UTF-16 units, so this reply has the same QString size as the refused
    // one, kMaxReplyChars + 1. It passes because the limit counts code points, not units.
    QCOMPARE(int(taking.takeCall(cid, "小王", fits).outcome), int(Outcome::Done));
    QCOMPARE(d.sent.size(), 1);
}

void TestDeskCallTaking::unknownCallIsNotFound()
{
    Desk d;
    CallTaking taking(*d.tables, d.sender());
    // With taker and reply left out the call is taken as the desk without a reply. An unknown id
    // is an ordinary result with its own text, not an exception.
    const auto result = taking.takeCall("C404");
    QCOMPARE(int(result.outcome), int(Outcome::NotFound));
    QCOMPARE(CallTaking::outcomeText(result), QStringLiteral("找不到这个呼叫，它可能已被删除。"));
    QVERIFY(d.sent.isEmpty());
}

void TestDeskCallTaking::deskTakesTheSelectedCall()
{
    Desk d;
    CallTaking taking(*d.tables, d.sender());
    QVERIFY(!taking.actTakeCall()); // an empty list: nothing, no box
    QVERIFY(d.boxes.shown.isEmpty());
    const QString older = d.call("pc01", "1.1.1.1", at(5, 9));
    d.call("pc02", "1.1.1.2", at(5, 10));
    auto &today = d.tables->qCallToday;
    today.requery();
    QVERIFY(today.locate("CID", older));
    QVERIFY(taking.actTakeCall(QStringLiteral("马上到")));
    QCOMPARE(d.sent, (QList<Sent>{{"SendGB", "马上到", "1.1.1.1"}}));
    QCOMPARE(d.tables->calls.find(older)->by, QStringLiteral("服务台"));
    QVERIFY(d.boxes.shown.isEmpty());
}

void TestDeskCallTaking::deskToldWhenTakenElsewhere()
{
    Desk d;
    const QString cid = d.call("pc01", "1.1.1.1", at(5, 9));
    d.tables->qCallToday.requery();
    CallTaking taking(*d.tables, d.sender());
    // The phone takes the call behind the desk's back, after the list was read. The desk's own
    // attempt then fails with an info box, and the one message sent remains the acknowledgement
    // for 小王.
    QCOMPARE(int(taking.takeCall(cid, "小王").outcome), int(Outcome::Done));
    QVERIFY(!taking.actTakeCall());
    QCOMPARE(d.boxes.shown.size(), 1);
    QCOMPARE(d.boxes.shown.first().kind, QStringLiteral("info"));
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("这个呼叫已由 小王 处理了。"));
    QCOMPARE(d.sent.size(), 1);
}

void TestDeskCallTaking::listKeepsOrderAndCountsOpenCalls()
{
    Desk d;
    d.call("pc09", "1.1.1.9", at(4, 9)); // yesterday's open call: not counted
    QStringList cids;
    for (int i = 1; i <= 4; ++i)
        cids << d.call(QStringLiteral("pc0%1").arg(i), QStringLiteral("1.1.1.%1").arg(i), at(5, 9, i));
    auto &today = d.tables->qCallToday;
    today.requery();
    const QStringList order = column(today, "CID");
    // Newest first: the calls came at 9:01 to 9:04, so the last one recorded is row 0.
    QCOMPARE(order, (QStringList{cids[3], cids[2], cids[1], cids[0]}));
    CallTaking taking(*d.tables, d.sender());
    QCOMPARE(taking.openCount(), 4);
    taking.takeCall(cids[1]);
    taking.takeCall(cids[3], "小王");
    // The list ran again after the writes: the same order, the state read.
    QCOMPARE(column(today, "CID"), order);
    // Rows follow the order above: row 0 is cids[3], taken by 小王, and row 2 is cids[1], taken by
    // the desk. The test does not requery after taking, so takeCall has to bring the list up to
    // date itself.
    QCOMPARE(column(today, "CSTATE"), (QStringList{"已处理", "未处理", "已处理", "未处理"}));
    QCOMPARE(column(today, "CBY"), (QStringList{"小王", "", "服务台", ""}));
    QCOMPARE(taking.openCount(), 2);
}

void TestDeskCallTaking::historyShowsAndExportsWhoWhenReply()
{
    Desk d;
    const QString a = d.call("pc01", "1.1.1.1", at(4, 9, 15, 7));
    d.call("pc02", "1.1.1.2", at(4, 10), QStringLiteral("来杯水"));
    CallTaking taking(*d.tables, d.sender());
    // The clock is moved to 09:16:00 before taking, so the exported handling time can be told
    // apart from the call's own time, 09:15:07.
    d.now = at(4, 9, 16, 0);
    taking.takeCall(a, "小王", QStringLiteral("马上到"));
    auto &calls = d.tables->tCall;
    calls.refresh();
    CallHistoryBrowser h(calls, d.tables->calls);
    // The same date at both ends selects that whole day. Unlike today's list, the history runs
    // oldest first, so the taken 09:15 call precedes the open 10:00 one.
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 4));
    QCOMPARE(column(calls, "CSTATE"), (QStringList{"已处理", "未处理"}));
    const QString path = d.dir.filePath("呼叫.xls");
    // An empty string means the export succeeded.
    QCOMPARE(h.actExcel(path), QString());

    QProcess p;
    // The workbook is read back by a separate Python script that prints it as JSON, so the checks
    // rest on the file written and not on the exporter's own view of it.
    p.start("/usr/bin/python3", {BV_XLSDUMP, path});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonArray rows =
        QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0).toObject().value("rows").toArray();
    QCOMPARE(rows.size(), 4); // titles, two calls, footer
    // Row and column count from 0, with the titles in row 0. A text cell arrives as the pair "t"
    // and its string, an empty cell as null.
    auto cell = [&](int r, int c) { return rows.at(r).toArray().at(c); };
    auto text = [](const char *t) { return QJsonValue(QJsonArray{"t", QString::fromUtf8(t)}); };
    // 序号, 机号, 呼叫类型, 呼叫时间, 状态, 处理人, 处理时间, 回复
    QCOMPARE(cell(0, 4), text("状态"));
    QCOMPARE(cell(0, 5), text("处理人"));
    QCOMPARE(cell(0, 6), text("处理时间"));
    QCOMPARE(cell(0, 7), text("回复"));
    QCOMPARE(cell(1, 1), text("pc01"));
    QCOMPARE(cell(1, 4), text("已处理"));
    QCOMPARE(cell(1, 5), text("小王"));
    QCOMPARE(cell(1, 6), text("2024-03-04 09:16:00"));
    QCOMPARE(cell(1, 7), text("马上到"));
    QCOMPARE(cell(2, 2), text("来杯水"));
    QCOMPARE(cell(2, 4), text("未处理"));
    // An open call leaves its taker, time and reply cells empty, which the dump shows as null and
    // not as an empty text.
    QCOMPARE(cell(2, 5), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(2, 6), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(2, 7), QJsonValue(QJsonValue::Null));
}

namespace {

class MemoryStore : public SysSetStore {
public:
    QHash<QString, QString> values;
    // value() gives an empty string for an unknown key without inserting it; operator[] would add
    // the key and spoil the later check that no replies were stored.
    QString loadSysSet(const QString &key) override { return values.value(key); }
    void saveSysSet(const QString &key, const QString &value) override { values[key] = value; }
};

} // namespace

void TestDeskCallTaking::callSettings_data()
{
    QTest::addColumn<QString>("repeatText");
    QTest::addColumn<QString>("repliesText");
    // An empty refusal marks an accepted row. In refused rows the -1 and the empty list are
    // fillers, since the test returns before reading them.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QStringList>("replies");
    const QStringList defaults{"马上到", "请稍等", "请到服务台来"};
    QTest::newRow("defaults when empty") << "" << "" << "" << 60 << defaults;
    // Replies come one per line: the blank line is dropped and the others are trimmed, so the four
    // pieces of this text leave two replies.
    QTest::newRow("never, and replies of one's own") << "0" << "来了\n\n  稍等片刻 \n" << "" << 0
                                                    << QStringList{"来了", "稍等片刻"};
    // The upper limit is included, and blanks around the number are accepted; 86401 in the next
    // row is the first value refused.
    QTest::newRow("a day") << " 86400 " << "好的" << "" << 86400 << QStringList{"好的"};
    QTest::newRow("over a day") << "86401" << "" << "未处理呼叫重复提醒必须是0到86400之间的整数（秒）！" << -1
                                << QStringList{};
    QTest::newRow("not a number") << "1分钟" << "" << "未处理呼叫重复提醒必须是0到86400之间的整数（秒）！" << -1
                                  << QStringList{};
    QTest::newRow("negative") << "-5" << "" << "未处理呼叫重复提醒必须是0到86400之间的整数（秒）！" << -1
                              << QStringList{};
    // The interval is valid here and only the reply is at fault, yet the interval must not be
    // saved either: both fields are checked before one is written.
    QTest::newRow("reply too long") << "60" << QString(31, QChar(u'长'))
                                    << QStringLiteral("快捷回复“%1”太长：回复不能超过30个字符！").arg(QString(31, QChar(u'长')))
                                    << -1 << QStringList{};
    QTest::newRow("too many replies") << "60" << "1\n2\n3\n4\n5\n6\n7\n8\n9" << "快捷回复最多8条！" << -1
                                      << QStringList{};
}

void TestDeskCallTaking::callSettings()
{
    QFETCH(QString, repeatText);
    QFETCH(QString, repliesText);
    QFETCH(QString, refusal);
    QFETCH(int, repeat);
    QFETCH(QStringList, replies);
    MemoryStore store;
    // 45 matches neither the default 60 nor a value in the rows, so a partial save would show.
    // With empty input it also proves that the old value gives way to the default.
    store.values[kKeyCallRepeat] = "45";
    QCOMPARE(saveCallSettings(store, repeatText, repliesText), refusal);
    if (!refusal.isEmpty()) {
        // Nothing stored: what was there stays.
        QCOMPARE(store.values.value(kKeyCallRepeat), QStringLiteral("45"));
        QVERIFY(!store.values.contains(kKeyQuickReplies));
        return;
    }
    // Read back through the loaders, not from the raw values, so saving and loading are checked to
    // agree.
    QCOMPARE(loadCallRepeatSeconds(store), repeat);
    QCOMPARE(loadQuickReplies(store), replies);
}

// The guiless main runs on a QCoreApplication, so no display is needed; the boxes are recorded by
// the fixture instead of shown.
QTEST_GUILESS_MAIN(TestDeskCallTaking)
#include "tst_deskcalltaking.moc"
