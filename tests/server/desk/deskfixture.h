#pragma once
// The desk's database for the record-page tests: a real SQLite file in a
// temporary folder, a fixed clock, scripted message boxes, a datagram sender
// that records what it is asked to send, and helpers that put calls, orders
// and goods straight into the tables.

#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/desk/core/deskcore.h"
#include "tests/support/temphome.h"

#include <memory>

namespace bv::server::desk::test {

struct Sent {
    QString type, text, address;
    bool operator==(const Sent &) const = default;
};

struct DeskDb {
    bv::test::TempHome dir;
    std::unique_ptr<bv::server::data::Database> db;
    std::unique_ptr<bv::server::data::Tables> tables;
    QDateTime now;
    QList<Sent> sent;
    bv::common::ui::ScriptedMessages boxes;

    // `openTables`: what a listener start does, open every table.
    explicit DeskDb(const QDateTime &clock, bool openTables = true) : now(clock)
    {
        db = bv::server::data::Database::open(dir.dataFile());
        db->setClock([this] { return now; });
        tables = std::make_unique<bv::server::data::Tables>(*db);
        if (openTables)
            tables->openAll();
        bv::common::ui::setMessages(&boxes);
    }
    ~DeskDb() { bv::common::ui::setMessages(nullptr); }
    DeskDb(const DeskDb &) = delete;
    DeskDb &operator=(const DeskDb &) = delete;

    SendMsgFn sender()
    {
        return [this](const QString &t, const QString &x, const QString &a) { sent.append({t, x, a}); };
    }
    // Returns the call's record number.
    QString call(const QString &host, const QString &ip, const QDateTime &when,
                 const QString &type = QStringLiteral("呼叫网管"))
    {
        const QString cid = db->newId("C");
        db->exec("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?, ?, ?, ?, ?)",
                 {cid, host, ip, type, when});
        return cid;
    }
    // The ordering machine is named after the last part of its address.
    QString sale(const QString &gid, int count, const QString &ip, const QDateTime &when, bool confirmed = false)
    {
        const QString sid = db->newId("S");
        db->exec("insert into Sale (SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark)"
                 " values (?, ?, ?, ?, ?, ?, ?, '')",
                 {sid, gid, count, ip, "pc" + ip.section('.', 3), when, confirmed});
        return sid;
    }
    void goods(const QString &gid, const QString &type, const QString &name, const QString &price,
               const QString &unit = QStringLiteral("瓶"))
    {
        db->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values (?, ?, ?, ?, ?, 0)",
                 {gid, type, name, QVariant::fromValue(*bv::server::data::Money::parse(price)), unit});
    }
};

} // namespace bv::server::desk::test
