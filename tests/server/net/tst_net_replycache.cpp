// Large replies of the query service are kept while the data is unchanged:
// a room asking for the same pictures is answered without reading and
// escaping them again. What is kept must never be served once it is wrong:
// after any change of the file, by the desk or by another program, for a
// statement whose result moves by itself, or past the reach the desk allows.

#include "netfixture.h"

#include "server/data/settings.h"
#include "server/net/adosqlobject.h"

#include <sqlite3.h>

using namespace bv::common;
using namespace bv::server::net;

namespace {

QByteArray picture(char seed, qsizetype size = 256 << 10)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(seed + i * 7 + (i >> 9));
    return b;
}

} // namespace

class TestReplyCache : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::unique_ptr<bv::server::data::Database> db;
    std::unique_ptr<ReadOnlySql> ro;

    RequestReply run(const QByteArray &statement)
    {
        AdoSqlObject obj(*ro);
        return obj.execute(proto::encodeBlock({{statement}}), {QStringLiteral("10.0.0.1")});
    }
    QByteArray firstField(const RequestReply &r)
    {
        const auto records = proto::decodeBlock(r.block);
        if (!records || records->isEmpty() || records->first().isEmpty())
            return {};
        return records->first().first();
    }
    void setPicture(const QByteArray &bytes)
    {
        db->exec(QStringLiteral("update Goods set GPHOTO=? where GID='G0000000001'"), {bytes});
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        db = bv::server::data::Database::openHome(dir.path());
        db->exec(QStringLiteral("delete from Goods"));
        db->exec(QStringLiteral("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO) values "
                                "('G0000000001', '饮料', '可乐', 25000, '瓶', 0, ?)"),
                 {picture('a')});
        ro = std::make_unique<ReadOnlySql>(*db);
    }
    void cleanup()
    {
        ro.reset();
        db.reset();
    }

    void keptUntilTheDeskChangesThePicture()
    {
        const QByteArray q = "select GPHOTO from Goods where GID='G0000000001'";
        QCOMPARE(firstField(run(q)), picture('a'));
        QCOMPARE(firstField(run(q)), picture('a'));
        QCOMPARE(ro->cache().size(), 1);
        setPicture(picture('b'));
        // Same size, other bytes.
        QCOMPARE(firstField(run(q)), picture('b'));
    }

    void anotherProgramsChangeIsSeen()
    {
        const QByteArray q = "select GPHOTO from Goods where GID='G0000000001'";
        QCOMPARE(firstField(run(q)), picture('a'));
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db->filePath()).constData(), &other), SQLITE_OK);
        const QByteArray next = picture('c');
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(other, "update Goods set GPHOTO=?", -1, &st, nullptr), SQLITE_OK);
        sqlite3_bind_blob(st, 1, next.constData(), int(next.size()), SQLITE_STATIC);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(other);
        QCOMPARE(firstField(run(q)), next);
    }

    // Each answer is computed afresh: random() differs from call to call.
    void aResultThatMovesByItselfIsNeverKept()
    {
        const QByteArray q = "select GPHOTO, random() from Goods";
        const auto a = proto::decodeBlock(run(q).block);
        const auto b = proto::decodeBlock(run(q).block);
        QVERIFY(a && b && !a->isEmpty() && !b->isEmpty());
        QCOMPARE(a->first().first(), picture('a'));
        QVERIFY(a->first().at(1) != b->first().at(1));
        QCOMPARE(ro->cache().size(), 0);
        run("select GPHOTO, datetime('now') from Goods");
        QCOMPARE(ro->cache().size(), 0);
    }

    // A reply kept while the desk let clients read every table is not
    // served once it no longer does.
    void keptRepliesStayWithinTheReach()
    {
        const QByteArray q = "select CTYPE from Call";
        db->exec(QStringLiteral("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values "
                                "('C0000000001', 'pc1', '127.0.0.1', ?, '2024-01-01 00:00:00')"),
                 {QString(100000, QLatin1Char('x'))});
        bv::server::data::Settings(*db).save(bv::server::data::kKeyClientsReadAll, QStringLiteral("1"));
        QCOMPARE(run(q).status, 200);
        QCOMPARE(run(q).status, 200);
        QCOMPARE(ro->cache().size(), 1);
        bv::server::data::Settings(*db).save(bv::server::data::kKeyClientsReadAll, QStringLiteral("0"));
        const RequestReply refused = run(q);
        QCOMPARE(refused.status, 400);
        QVERIFY(firstField(refused).startsWith("Refused: customer machines may read only the goods catalogue"));
    }

    void aClientCannotAskForThePragma()
    {
        QCOMPARE(run("select GPHOTO from Goods").status, 200); // the service's own pragma is prepared
        const RequestReply r = run("select * from pragma_data_version");
        QCOMPARE(r.status, 400);
        QCOMPARE(run("PRAGMA data_version").status, 400);
    }
};

QTEST_GUILESS_MAIN(TestReplyCache)
#include "tst_net_replycache.moc"
