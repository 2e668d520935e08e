/*
 * Checks the database layer against real SQLite files in temporary homes: error texts, money,
 * value types, numbering, settings, date functions, clean-up and survival of a sudden kill. A case
 * opens its own database, so nothing carries over from one case to the next. Cases that need a
 * known date use a clock fixed at 2024-06-10 09:30, and what they expect of "today" or "five days
 * ago" is counted from there. The executable also has a second role: started with --insert-loop it
 * writes calls without end, and the last case starts it that way, kills it and inspects the file
 * it leaves.
 */
#include "server/data/database.h"
#include "server/data/relaxedsync.h"
#include "tests/server/data/testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

using namespace bv::server::data;

// QTest runs the private slots in the order declared. A slot whose name ends in _data is not a
// case: it fills the table from which the slot of the same name is run once per row.
class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    // The desk's boxes speak Chinese: SQLite's refusals get their reason,
    // anything else keeps its detail behind a Chinese lead.
    void deskTextIsChinese_data()
    {
        QTest::addColumn<QByteArray>("what");
        QTest::addColumn<QString>("text");
        QTest::newRow("locked") << QByteArray("database is locked") << "数据库操作失败：数据库被其他程序锁定";
        QTest::newRow("disk full") << QByteArray("database or disk is full") << "数据库操作失败：磁盘已满";
        QTest::newRow("io") << QByteArray("disk I/O error") << "数据库操作失败：磁盘读写错误";
        QTest::newRow("read-only") << QByteArray("attempt to write a readonly database") << "数据库操作失败：数据库文件只读";
        // A message that is not recognised stays readable in full between the brackets, so an
        // unforeseen error can still be traced from what the desk shows.
        QTest::newRow("other") << QByteArray("unknown field X") << "数据库操作失败（unknown field X）";
    }
    void deskTextIsChinese()
    {
        QFETCH(QByteArray, what);
        QFETCH(QString, text);
        // The error is built straight from the text, so these rows test the wording alone;
        // lockedDatabaseIsNamedInChinese below takes the same path from a failing statement.
        QCOMPARE(bv::server::data::DbError(what.toStdString()).deskText(), text);
    }

    // The on-line list's writes are not flushed one by one; the setting
    // returns to full flushing when the outermost scope ends, so calls and
    // orders written afterwards are flushed as before.
    void relaxedSyncIsScoped()
    {
        QTemporaryDir dir;
        auto db = bv::server::data::Database::openHome(dir.path());
        // SQLite reports 2 for FULL and 1 for NORMAL. The starting value is checked first, because
        // the last check only means something if the scope had something to restore.
        QCOMPARE(db->scalar("PRAGMA synchronous").toInt(), 2);
        {
            const bv::server::data::RelaxedSync outer(db->handle());
            QCOMPARE(db->scalar("PRAGMA synchronous").toInt(), 1);
            {
                // A nested scope finds the setting already at 1. When it ends it must leave 1 in
                // place, since the outer scope is still open; going back to 2 here would bring the
                // flushing back half-way through the outer one.
                const bv::server::data::RelaxedSync inner(db->handle());
                QCOMPARE(db->scalar("PRAGMA synchronous").toInt(), 1);
            }
            QCOMPARE(db->scalar("PRAGMA synchronous").toInt(), 1);
            db->exec("insert into OnLine (OLHOST, OLIP) values ('a', '10.0.0.1')");
        }
        // The outer scope has ended, so full flushing is back, and the row written under the
        // relaxed setting is there as usual.
        QCOMPARE(db->scalar("PRAGMA synchronous").toInt(), 2);
        QCOMPARE(db->scalar("select count(*) from OnLine").toInt(), 1);
    }

    // The same for a real refusal: another connection holds the write lock.
    void lockedDatabaseIsNamedInChinese()
    {
        QTemporaryDir dir;
        auto db = bv::server::data::Database::openHome(dir.path());
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db->filePath()).constData(), &other), SQLITE_OK);
        // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first
        // statement, so the insert below is sure to meet it.
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        // One millisecond replaces whatever wait the connection was opened with, so the refusal
        // comes at once instead of holding up the run.
        sqlite3_busy_timeout(db->handle(), 1);
        QString shown;
        try {
            db->exec("insert into Call (CID) values ('C1')");
        } catch (const bv::server::data::DbError &e) {
            // If the insert were let through, the text would stay empty and the comparison at the
            // end would fail.
            shown = e.deskText();
        }
        // The other connection is released before the result is compared: a failing QCOMPARE
        // returns from the function, and the lock and the handle would then be left behind.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QCOMPARE(shown, QStringLiteral("数据库操作失败：数据库被其他程序锁定"));
    }

    void moneyParseAndText_data();
    void moneyParseAndText();
    void moneyRejectsBadText_data();
    void moneyRejectsBadText();


    void declaredTypesTypeValues();
    void boundValuesRoundTrip();
    void execRefusesSecondStatement();
    void errorsThrowWithSqliteMessage();

    void newIdCountsPerPrefixAcrossReopen();
    void newIdInsideCallersTransaction();
    void sysSetLoadSaveReplace();

    void nowUsesStorageLayout();
    void datediff_data();
    void datediff();
    void datediffErrorsAndNulls();

    void cleanUpRemovesExactlyDayN();
    void cleanUpReadsEveryDateTextOfDayN();
    void cleanUpBlocksAndOnline();
    void quotedStatementsRun_data();
    void quotedStatementsRun();
    void doubleQuotedLiteralsEnabled();

    void survivesKill9();
};

// ---------------------------------------------------------------- Money

void TestDatabase::moneyParseAndText_data()
{
    QTest::addColumn<QString>("text");
    // Units are ten-thousandths, so 2.5 is 25000 and the smallest amount, 0.0001, is 1. The third
    // column is the shortest text for the amount, without trailing zeros.
    QTest::addColumn<qint64>("units");
    QTest::addColumn<QString>("shown");
    QTest::newRow("half") << "2.5" << qint64(25000) << "2.5";
    QTest::newRow("whole") << "3" << qint64(30000) << "3";
    QTest::newRow("negative") << "-3" << qint64(-30000) << "-3";
    QTest::newRow("smallest") << "0.0001" << qint64(1) << "0.0001";
    // Five decimals are accepted here because the fifth is a zero and nothing is lost; 0.00001 in
    // the bad texts below is refused because its fifth is not.
    QTest::newRow("trailing zeros") << "1.50000" << qint64(15000) << "1.5";
    QTest::newRow("leading dot") << ".25" << qint64(2500) << "0.25";
    QTest::newRow("blanks") << " 12.30 " << qint64(123000) << "12.3";
    QTest::newRow("zero") << "0" << qint64(0) << "0";
    // The whole part is 0 and cannot carry the sign, so the minus has to be kept apart from it:
    // the result is -500 units, not 500.
    QTest::newRow("negative fraction") << "-0.05" << qint64(-500) << "-0.05";
}

void TestDatabase::moneyParseAndText()
{
    QFETCH(QString, text);
    QFETCH(qint64, units);
    QFETCH(QString, shown);
    const auto m = Money::parse(text);
    // QVERIFY returns on failure, so the lines below never read an empty optional.
    QVERIFY(m.has_value());
    QCOMPARE(m->units, units);
    QCOMPARE(m->toString(), shown);
}

void TestDatabase::moneyRejectsBadText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("dot") << ".";
    QTest::newRow("five places") << "0.00001";
    // A comma is not taken for a decimal point, nor is the text cut at it to give 2.
    QTest::newRow("letters") << "2,5";
    QTest::newRow("two signs") << "--1";
    // In units this would be 1234567890123450000, which still fits in a qint64. The limit on the
    // amount is therefore tighter than plain overflow.
    QTest::newRow("too big") << "123456789012345";
}

void TestDatabase::moneyRejectsBadText()
{
    QFETCH(QString, text);
    QVERIFY(!Money::parse(text).has_value());
}

// ---------------------------------------------------------------- values

void TestDatabase::declaredTypesTypeValues()
{
    TestDb t;
    const QDateTime when(QDate(2024, 6, 10), QTime(8, 5, 9));
    // The byte count is given because the data starts with a zero byte; without it QByteArray
    // would stop there and hold nothing.
    t->exec("insert into Goods (GID, GPRICE, GHIDE, GPHOTO) values (?, ?, ?, ?)",
            {"G1", QVariant::fromValue(Money{25000}), true, QByteArray("\x00\x01bm", 4)});
    t->exec("insert into Sale (SID, SCOUNT, SDATE) values (?, ?, ?)", {"S1", 3, when});
    const auto g = t->select("select GID, GPRICE, GHIDE, GPHOTO, GUNIT from Goods").first();
    // The type id is compared as well as the value, because QVariant converts freely: a Boolean
    // column handed back as the integer 1 would still pass toBool().
    QCOMPARE(g[0].metaType().id(), QMetaType::QString);
    QCOMPARE(g[1].value<Money>(), Money{25000});
    QCOMPARE(g[2].metaType().id(), QMetaType::Bool);
    QCOMPARE(g[2].toBool(), true);
    QCOMPARE(g[3].toByteArray(), QByteArray("\x00\x01bm", 4));
    // GUNIT was not given in the insert. It reads as null and is not turned into an empty text.
    QVERIFY(g[4].isNull());
    const auto s = t->select("select SCOUNT, SDATE, SCONFIRM from Sale").first();
    QCOMPARE(s[0].metaType().id(), QMetaType::LongLong);
    QCOMPARE(s[1].toDateTime(), when);
    QCOMPARE(s[2].toBool(), false); // the column's default
    // The moment bound in the condition has to become the same text as the stored one, or the
    // equality would find no row.
    QCOMPARE(t->scalar("select SDATE from Sale where SDATE = ?", {when}).toDateTime(), when);
    // Table and column names are found whatever their case, as in SQL itself; the statements
    // further down write them in both.
    QCOMPARE(t->fieldType("sale", "sdate"), FieldType::DateTime);
    QCOMPARE(t->fieldType("GOODS", "gprice"), FieldType::Currency);
    QCOMPARE(t->fieldType("Goods", "GHIDE"), FieldType::Boolean);
    QCOMPARE(t->fieldType("Goods", "GPHOTO"), FieldType::Blob);
    QCOMPARE(t->fieldType("CodeNum", "CNVALUE"), FieldType::Integer);
    QCOMPARE(t->fieldType("Call", "CTYPE"), FieldType::Text);
    // An unknown column is an error and does not pass as Text, so a misspelt name shows at once.
    QVERIFY_THROWS_EXCEPTION(DbError, t->fieldType("Call", "NOPE"));
    // Expressions are typed by what they hold.
    QCOMPARE(t->scalar("select count(*) from Sale").metaType().id(), QMetaType::LongLong);
}

void TestDatabase::boundValuesRoundTrip()
{
    TestDb t;
    // Text with quotes goes in as a value, never as SQL.
    const QString evil = "x'); delete from SysSet; --";
    t->saveSysSet("a", "1");
    t->saveSysSet(evil, "2");
    QCOMPARE(t->loadSysSet(evil), QString("2"));
    QCOMPARE(t->loadSysSet("a"), QString("1"));
    // Two rows mean that the delete inside the key was stored as text and not run.
    QCOMPARE(t->scalar("select count(*) from SysSet").toInt(), 2);
    // Too few values and too many are both refused. SQLite by itself would run the first with NULL
    // for the value not given.
    QVERIFY_THROWS_EXCEPTION(DbError, t->exec("select ?", {}));
    QVERIFY_THROWS_EXCEPTION(DbError, t->exec("select ?", {1, 2}));
    // An empty QByteArray is an empty picture, a null one is no picture.
    t->exec("insert into Goods (GID, GPHOTO) values ('a', ?), ('b', ?)", {QByteArray(""), QByteArray()});
    // SQLite is asked for the stored type because toByteArray() gives an empty array for both rows
    // and would hide the difference.
    QCOMPARE(t->scalar("select typeof(GPHOTO) from Goods where GID='a'").toString(), QString("blob"));
    QCOMPARE(t->scalar("select typeof(GPHOTO) from Goods where GID='b'").toString(), QString("null"));
}

void TestDatabase::execRefusesSecondStatement()
{
    TestDb t;
    t->saveSysSet("k", "v");
    // SQLite compiles one statement at a time and hands back the rest of the text, so the first
    // half alone would succeed. The whole text must be refused, and the setting still being there
    // shows that the delete did not run.
    QVERIFY_THROWS_EXCEPTION(DbError, t->exec("select 1; delete from SysSet"));
    QCOMPARE(t->loadSysSet("k"), QString("v"));
    t->exec("delete from Call;  "); // a trailing semicolon is fine
}

void TestDatabase::errorsThrowWithSqliteMessage()
{
    TestDb t;
    try {
        t->select("select * from NoSuchTable");
        // Reached only when the select does not throw; without it the case would pass with nothing
        // checked.
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY(e.message().contains("no such table"));
    }
}

// ---------------------------------------------------------------- settings, numbers

void TestDatabase::newIdCountsPerPrefixAcrossReopen()
{
    QTemporaryDir home;
    {
        // The inner block closes this connection, so the S0000000003 expected after it can only
        // come from the counter stored in the file.
        auto db = Database::openHome(home.path());
        QCOMPARE(db->newId("S"), QString("S0000000001"));
        QCOMPARE(db->newId("S"), QString("S0000000002"));
        QCOMPARE(db->newId("C"), QString("C0000000001"));
        // Two numbers were taken for S, yet there is one row: the counter is updated in place.
        QCOMPARE(db->scalar("select count(*) from CodeNum where CNTYPE='S'").toInt(), 1);
    }
    auto db = Database::openHome(home.path());
    QCOMPARE(db->newId("S"), QString("S0000000003"));
    // More than ten digits when the counter grows past them.
    db->exec("update CodeNum set CNVALUE=9999999999 where CNTYPE='C'");
    // 9999999999 plus one has eleven digits. Ten is the width numbers are padded to, not a limit,
    // so nothing is cut off and the count does not start again.
    QCOMPARE(db->newId("C"), QString("C10000000000"));
}

void TestDatabase::newIdInsideCallersTransaction()
{
    TestDb t;
    t->begin();
    // SQLite refuses a BEGIN inside an open transaction, so newId has to do its work within the
    // caller's. The number and the row that uses it are then committed together, and the next
    // number is 2.
    QCOMPARE(t->newId("G"), QString("G0000000001"));
    t->exec("insert into Goods (GID) values ('G0000000001')");
    t->commit();
    QCOMPARE(t->newId("G"), QString("G0000000002"));
}

void TestDatabase::sysSetLoadSaveReplace()
{
    TestDb t;
    QCOMPARE(t->loadSysSet("网吧名称"), QString());
    // Reading a key that has no row leaves the table as it was.
    QCOMPARE(t->scalar("select count(*) from SysSet").toInt(), 0);
    t->saveSysSet("网吧名称", "星星网吧");
    QCOMPARE(t->scalar("select count(*) from SysSet where SSNAME='网吧名称'").toInt(), 1);
    t->saveSysSet("网吧名称", "月亮网吧");
    // Still one row after the second save: the value was replaced, so a later load cannot meet two
    // rows for one name.
    QCOMPARE(t->scalar("select count(*) from SysSet where SSNAME='网吧名称'").toInt(), 1);
    QCOMPARE(t->loadSysSet("网吧名称"), QString("月亮网吧"));
    // A null value reads as the empty text.
    t->exec("update SysSet set SSCONTENT=NULL");
    QCOMPARE(t->loadSysSet("网吧名称"), QString());
}

// ---------------------------------------------------------------- Jet functions

void TestDatabase::nowUsesStorageLayout()
{
    // The database is opened directly here because TestDb sets a fixed clock, and this case first
    // needs the real one.
    QTemporaryDir home;
    auto db = Database::openHome(home.path());
    // The system clock, read between two readings of it (to the second).
    QDateTime before = QDateTime::currentDateTime();
    // now() has no milliseconds. With a start of 09:30:00.500 it could answer 09:30:00, which
    // would look earlier than the start, so the fraction is dropped.
    before = before.addMSecs(-before.time().msec());
    const QString sys = db->scalar("select now()").toString();
    const QDateTime after = QDateTime::currentDateTime();
    // The layout is checked by itself because dates are compared as text in the range statements
    // below: with fixed widths and the year first, text order is time order.
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(sys).hasMatch(), qPrintable(sys));
    const QDateTime read = storageToDateTime(sys);
    QVERIFY2(before <= read && read <= after,
             qPrintable(before.toString(Qt::ISODateWithMs) + u' ' + sys + u' ' + after.toString(Qt::ISODateWithMs)));
    // The SQL function and Database::now() must both follow the clock set here, or rows dated by
    // one would not match conditions worked out with the other.
    db->setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
    QCOMPARE(db->scalar("select NOW()").toString(), QString("2024-01-02 03:04:05"));
    QCOMPARE(db->now(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
}

void TestDatabase::datediff_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<qint64>("expected");
    // What is counted is boundaries crossed, not time passed: these two moments are two minutes
    // apart, but midnight lies between them, so the answer is 1. The next row spans almost 24
    // hours and gives 0.
    QTest::newRow("d across midnight") << "d" << "2024-03-01 23:59:00" << "2024-03-02 00:01:00" << qint64(1);
    QTest::newRow("d same day") << "d" << "2024-03-02 00:00:00" << "2024-03-02 23:59:59" << qint64(0);
    QTest::newRow("d backwards") << "d" << "2024-03-02 00:00:00" << "2024-03-01 23:59:59" << qint64(-1);
    // 2024 has a 29 February, so the dates go from the 28th to the 29th to 1 March, which makes 2.
    QTest::newRow("d leap day") << "d" << "2024-02-28 12:00:00" << "2024-03-01 00:00:00" << qint64(2);
    QTest::newRow("d new year") << "d" << "2023-12-31 23:00:00" << "2024-01-01 01:00:00" << qint64(1);
    QTest::newRow("d date only") << "d" << "2024-03-01" << "2024-03-05 08:00:00" << qint64(4);
    QTest::newRow("D upper case") << "D" << "2024-03-01 10:00:00" << "2024-03-06 09:00:00" << qint64(5);
    QTest::newRow("h boundary") << "h" << "2024-03-01 10:59:59" << "2024-03-01 11:00:00" << qint64(1);
    QTest::newRow("h same hour") << "h" << "2024-03-01 10:00:00" << "2024-03-01 10:59:59" << qint64(0);
    QTest::newRow("h across days") << "h" << "2024-03-01 23:30:00" << "2024-03-02 00:10:00" << qint64(1);
    // n stands for minutes, since m is the month, as the row for m below shows.
    QTest::newRow("n boundary") << "n" << "2024-03-01 10:00:59" << "2024-03-01 10:01:00" << qint64(1);
    QTest::newRow("s") << "s" << "2024-03-01 23:59:59" << "2024-03-02 00:00:01" << qint64(2);
    QTest::newRow("m") << "m" << "2024-01-31 00:00:00" << "2024-02-01 00:00:00" << qint64(1);
    QTest::newRow("yyyy") << "yyyy" << "2023-12-31 23:59:59" << "2024-01-01 00:00:00" << qint64(1);
    QTest::newRow("ww sundays") << "ww" << "2024-03-02 00:00:00" << "2024-03-03 00:00:00" << qint64(1); // Sat -> Sun
    // Unlike ww, which counts the Sundays crossed, w counts full spans of seven days: from 1 to 14
    // March is 13 days, which holds one.
    QTest::newRow("w whole weeks") << "w" << "2024-03-01 00:00:00" << "2024-03-14 00:00:00" << qint64(1);
}

void TestDatabase::datediff()
{
    QFETCH(QString, interval);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(qint64, expected);
    TestDb t;
    QCOMPARE(t->scalar("select datediff(?, ?, ?)", {interval, a, b}).toLongLong(), expected);
}

void TestDatabase::datediffErrorsAndNulls()
{
    TestDb t;
    QVERIFY(t->scalar("select datediff('d', NULL, now())").isNull());
    QVERIFY(t->scalar("select datediff('d', 'yesterday', now())").isNull());
    // 30 February does not exist and gives NULL instead of rolling over into March. A NULL
    // condition matches no row, so a delete that tests datediff leaves rows with unreadable dates
    // alone.
    QVERIFY(t->scalar("select datediff('d', '2024-02-30 00:00:00', now())").isNull());
    // An unknown interval is a mistake in the statement and not in the data, so it throws where a
    // bad date gives NULL.
    QVERIFY_THROWS_EXCEPTION(DbError, t->scalar("select datediff('fortnight', now(), now())"));
}

// ---------------------------------------------------------------- clean-up

void TestDatabase::cleanUpRemovesExactlyDayN()
{
    TestDb t;
    const QTime early(0, 0, 0), late(23, 59, 59);
    // Days 4 and 6 are the neighbours of the day removed, and day 30 shows that older rows stay
    // too: cleanUp(5) takes that one day, not everything before it. Day and time make ten rows of
    // each kind.
    for (int day : {0, 4, 5, 6, 30}) {
        for (const QTime &time : {early, late}) {
            t->exec("insert into Call (CID, CDATE) values (?, ?)", {QString("C%1").arg(day), t.daysAgo(day, time)});
            t->exec("insert into Sale (SID, SDATE, SCONFIRM) values (?, ?, 0)", {QString("N%1").arg(day), t.daysAgo(day, time)});
            t->exec("insert into Sale (SID, SDATE, SCONFIRM) values (?, ?, 1)", {QString("Y%1").arg(day), t.daysAgo(day, time)});
        }
    }
    // With the clock at 2024-06-10 this means 2024-06-05, from its first second to its last,
    // although the clock itself stands at 09:30.
    t->cleanUp(5);
    auto ids = [&](const QString &sql) {
        QStringList l;
        for (const auto &r : t->select(sql))
            l << r.first().toString();
        return l;
    };
    QCOMPARE(ids("select CID from Call order by rowid"), QStringList({"C0", "C0", "C4", "C4", "C6", "C6", "C30", "C30"}));
    QCOMPARE(ids("select SID from Sale where SCONFIRM=0 order by rowid"),
             QStringList({"N0", "N0", "N4", "N4", "N6", "N6", "N30", "N30"}));
    // Confirmed orders of any age stay.
    QCOMPARE(t->scalar("select count(*) from Sale where SCONFIRM=1").toInt(), 10);
}

// The clean-up narrows to the day's range of the date index before datediff
// decides: every text datediff reads as day N must fall inside that range.
void TestDatabase::cleanUpReadsEveryDateTextOfDayN()
{
    TestDb t;
    // These forms sort differently as text. A bare "2024-06-05" comes before "2024-06-05
    // 00:00:00", while "2024-06-05T00:00:00" comes after "2024-06-05 23:59:59", because T sorts
    // after a blank, and so does the form with milliseconds. A range with bounds at those two
    // times would miss all three.
    const QStringList forms = {"%1", "%1 13:45", "%1T13:45", "%1 23:59:59", "%1 23:59:59.999", "%1T00:00:00"};
    for (int day : {4, 5, 6}) {
        const QString date = t->scalar(QString("select date(now(), '-%1 days')").arg(day)).toString();
        for (const QString &form : forms) {
            const QString text = form.arg(date);
            // First makes sure that datediff reads the form as the day meant; otherwise a row left
            // over below could be put down to the range when the date was simply not understood.
            QCOMPARE(t->scalar("select datediff('d', ?, now())", {text}).toInt(), day);
            t->exec("insert into Call (CID, CDATE) values (?, ?)", {QString("C%1").arg(day), text});
            t->exec("insert into Sale (SID, SDATE, SCONFIRM) values (?, ?, 0)", {QString("N%1").arg(day), text});
        }
    }
    t->cleanUp(5);
    QCOMPARE(t->scalar("select count(*) from Call where CID='C5'").toInt(), 0);
    QCOMPARE(t->scalar("select count(*) from Sale where SID='N5'").toInt(), 0);
    // Days 4 and 6 remain with one row per form, 2 times 6, so the range did not take in rows of
    // the neighbouring days.
    QCOMPARE(t->scalar("select count(*) from Call").toInt(), 2 * int(forms.size()));
    QCOMPARE(t->scalar("select count(*) from Sale").toInt(), 2 * int(forms.size()));
}

void TestDatabase::cleanUpBlocksAndOnline()
{
    TestDb t;
    t->exec("insert into OnLine (OLHOST, OLIP, OLPORT, OLDATE) values ('a001', '192.168.0.1', '5000', ?)", {t.clock});
    // RCDATE is the moment a block ends. One ending exactly now counts as over and is removed; the
    // one with a minute left has to survive the clean-up.
    t->exec("insert into RejectCall (RCIP, RCDATE) values ('ended', ?), ('now', ?), ('running', ?)",
            {t.clock.addSecs(-3600), t.clock, t.clock.addSecs(60)});
    t->cleanUp(5);
    // The row carried the current time and is gone all the same: the on-line list is emptied
    // whatever its dates, and the 5 does not apply to it.
    QCOMPARE(t->scalar("select count(*) from OnLine").toInt(), 0);
    QCOMPARE(t->select("select RCIP from RejectCall"), QList<QVariantList>({{QString("running")}}));
}

// Every statement the desk and the SQL service run, as written.
void TestDatabase::quotedStatementsRun_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows"); // rows returned, or -1: rows changed checked below
    // The row counts in this table hold for the rows that quotedStatementsRun inserts; a change to
    // either has to be matched in the other.
    QTest::newRow("sysset") << "select * from SysSet where SSNAME='网吧名称'" << 1;
    QTest::newRow("codenum") << "select * from CodeNum where CNTYPE='C'" << 1;
    QTest::newRow("reject by ip") << "select * from RejectCall where RCIP='192.168.0.1'" << 1;
    QTest::newRow("online by ip") << "select * from online where olip='192.168.0.1'" << 1;
    QTest::newRow("online by ip, longer") << "select * from online where olip='192.168.0.10'" << 0;
    // C1 and C2 are of today. C3 is only nine and a half hours older than the clock but falls
    // before midnight, so it is not counted.
    QTest::newRow("calls today") << "select * from call where (datediff('d',cdate,now())=0)  order by cdate desc" << 2;
    QTest::newRow("sales today open") << "select * from sale where (datediff('d',sdate,now())=0)  and (not sconfirm) order by sdate desc" << 1;
    QTest::newRow("sales today done") << "select * from sale where (datediff('d',sdate,now())=0)  and sconfirm order by sdate desc" << 1;
    // Two goods have this type, but one is hidden, which leaves one. The double quotes must be
    // read as a text literal here, not as a column name.
    QTest::newRow("catalogue") << "SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\"饮料\"" << 1;
    QTest::newRow("photo") << "SELECT GPHOTO FROM Goods where GID=\"G0000000001\"" << 1;
    QTest::newRow("lower-case select") << "   select * from goods" << 3;
    QTest::newRow("call history range") << "select * from call where (cdate>= '2024-06-10 00:00:00') and (cdate<='2024-06-10 23:59:59')" << 2;
    QTest::newRow("sale history") << "select * from sale where (sdate>= '2024-06-10 00:00:00') and (sdate<='2024-06-10 23:59:59') and (sgid = 'G0000000001') and sconfirm=true" << 1;
    QTest::newRow("goods category") << "select * from goods where GTYPE='香烟'" << 1;
    QTest::newRow("clean online") << "delete from online" << -1;
    // The block inserted for this ended one second before the clock, so it is just over.
    QTest::newRow("clean blocks") << "delete from RejectCall where RCDATE<=NOW()" << -1;
    QTest::newRow("clean calls") << "Delete from call where datediff('d', cdate, NOW()) =5" << -1;
    // S3 is the one unconfirmed order five days old; S1 is unconfirmed too but dates from today.
    QTest::newRow("clean sales") << "Delete from sale where (datediff('d', sdate, NOW()) =5) and (not sconfirm)" << -1;
}

void TestDatabase::quotedStatementsRun()
{
    QFETCH(QString, sql);
    QFETCH(int, rows);
    TestDb t;
    t->saveSysSet("网吧名称", "x");
    // Taken only for its side effect: it creates the counter row that the CodeNum statement
    // expects to find.
    t->newId("C");
    t->exec("insert into OnLine (OLHOST, OLIP) values ('a1', '192.168.0.1')");
    t->exec("insert into RejectCall (RCIP, RCDATE) values ('192.168.0.1', ?)", {t.clock.addSecs(-1)});
    t->exec("insert into Call (CID, CDATE) values ('C1', ?), ('C2', ?), ('C3', ?), ('C4', ?)",
            {t.daysAgo(0, QTime(0, 0)), t.daysAgo(0, QTime(9, 0)), t.daysAgo(1, QTime(23, 59, 59)), t.daysAgo(5, QTime(12, 0))});
    t->exec("insert into Sale (SID, SGID, SDATE, SCONFIRM) values ('S1', 'G0000000001', ?, 0), ('S2', 'G0000000001', ?, 1), ('S3', 'G0000000001', ?, 0)",
            {t.daysAgo(0, QTime(8, 0)), t.daysAgo(0, QTime(9, 0)), t.daysAgo(5, QTime(9, 0))});
    t->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GHIDE, GPHOTO) values "
            "('G0000000001', '饮料', '可乐', 25000, 0, x'424d'), ('G0000000002', '饮料', '雪碧', 25000, 1, NULL), "
            "('G0000000003', '香烟', '红河', 80000, 0, NULL)");
    if (rows >= 0) {
        QCOMPARE(t->select(sql).size(), rows);
    } else {
        // exec returns the number of rows changed, and the inserted rows are chosen so that each
        // of the four deletes matches exactly one.
        QCOMPARE(t->exec(sql), 1);
    }
}

// The desk's and the clients' statements write literals in double quotes;
// the connection reads them so in statements that query or change rows,
// whatever the SQLite build's default, and nowhere else: a schema written
// with them would be misread by a build without them.
void TestDatabase::doubleQuotedLiteralsEnabled()
{
    TestDb t;
    int dml = -1, ddl = -1;
    // Passing -1 leaves the setting as it is and only reports its value into the last argument.
    QCOMPARE(sqlite3_db_config(t->handle(), SQLITE_DBCONFIG_DQS_DML, -1, &dml), SQLITE_OK);
    QCOMPARE(sqlite3_db_config(t->handle(), SQLITE_DBCONFIG_DQS_DDL, -1, &ddl), SQLITE_OK);
    QCOMPARE(dml, 1);
    QCOMPARE(ddl, 0);
    QVERIFY_THROWS_EXCEPTION(DbError, t->exec("create table T (A text check (A <> \"x\"))"));
    // The same table with single quotes is accepted, so the refusal above came from the quoting
    // and not from the check itself. It also shows that the refused statement left no table T
    // behind.
    t->exec("create table T (A text check (A <> 'x'))");
    QCOMPARE(t->scalar("select \"饮料\"").toString(), QString("饮料"));
    t->exec("insert into Goods (GID, GTYPE) values ('G1', 'GID')");
    // A column of that name wins over the literal, as in any SQL.
    QCOMPARE(t->select("select * from Goods where GTYPE=\"GID\"").size(), 0);
    // In the comparison before this one "GID" meant the column, whose value is G1, so nothing
    // matched; in single quotes it is the text, and the row is found.
    QCOMPARE(t->select("select * from Goods where GTYPE='GID'").size(), 1);
    QCOMPARE(t->scalar("select TRUE").toLongLong(), 1);
}

// ---------------------------------------------------------------- durability

// Child mode: record calls until killed, reporting each committed one.
static int insertLoop(const char *home)
{
    auto db = Database::openHome(QString::fromLocal8Bit(home));
    for (int i = 1;; ++i) {
        // The number and the call are committed separately. A kill between the two leaves a number
        // without a call, never a call without its number, and survivesKill9 allows for that.
        const QString id = db->newId("C");
        db->exec("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?, 'a001', '192.168.0.1', '呼叫网管', now())", {id});
        std::printf("%d\n", i);
        // Output to a pipe is buffered in blocks, so without the flush the parent would wait for
        // lines already printed. Printing comes after the insert has returned, so a number
        // reported stands for a call committed.
        std::fflush(stdout);
    }
}

void TestDatabase::survivesKill9()
{
    QTemporaryDir home;
    QProcess child;
    // Starts this same executable; main sees the argument and goes into the insert loop instead of
    // running the cases.
    child.start(QCoreApplication::applicationFilePath(), {"--insert-loop", home.path()});
    QVERIFY(child.waitForStarted());
    int committed = 0;
    while (committed < 200) {
        QVERIFY2(child.waitForReadyRead(10000), "child writes nothing");
        // Only whole lines are read, so a number cut in half by the pipe is not taken for a
        // smaller one. The loop empties what has arrived, so the count may end somewhat above 200.
        while (child.canReadLine())
            committed = child.readLine().trimmed().toInt();
    }
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished());
    // Confirms that the child was killed in the middle of its work; a child that had ended by
    // itself would prove nothing about durability.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    auto db = Database::openHome(home.path());
    QCOMPARE(db->scalar("PRAGMA integrity_check").toString(), QString("ok"));
    const int rows = db->scalar("select count(*) from Call").toInt();
    // There may be more rows than were reported, since the child can commit calls whose lines were
    // not read before the kill. Fewer would mean that a committed call was lost.
    QVERIFY2(rows >= committed, qPrintable(QString("%1 rows, %2 reported").arg(rows).arg(committed)));
    // Every number handed out is on record; the next one is new.
    const qint64 counter = db->scalar("select CNVALUE from CodeNum where CNTYPE='C'").toLongLong();
    // The counter may be ahead of the rows by the number taken just before the kill, but it must
    // not be behind, or a number already used would be given out again.
    QVERIFY(counter >= rows);
    const QString next = db->newId("C");
    QCOMPARE(db->scalar("select count(*) from Call where CID=?", {next}).toInt(), 0);
    QCOMPARE(db->scalar("select count(distinct CID) from Call").toInt(), rows);
}

int main(int argc, char **argv)
{
    // Looked at before QTest gets the command line, because qExec would take the argument for one
    // of its own options.
    if (argc == 3 && std::strcmp(argv[1], "--insert-loop") == 0)
        return insertLoop(argv[2]);
    QCoreApplication app(argc, argv);
    TestDatabase tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_database.moc"
