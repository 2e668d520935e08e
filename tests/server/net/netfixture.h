#pragma once
// Shared pieces of the network tests: a desk that records what the core
// shows, an announcer that records requests and a running core on 127.0.0.1
// with a real database in a temporary folder, spoken to by raw clients
// (tests/support).

#include "common/protocol/protocol.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/desk/core/deskfeed.h"
#include "server/net/clientconnection.h"
#include "server/net/servercore.h"
#include "server/voice/announcer.h"
#include "tests/support/gbk.h"
#include "tests/support/rawclient.h"

#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace bv::server::net::test {

using bv::test::gbk;
using bv::test::RawClient;
using bv::server::desk::DeskSettings;
using bv::server::desk::DeskView;
using bv::server::desk::TipKind;

struct Tip {
    QString title;
    QString text;
};

// A pop-up of the core, with what it announces.
struct DeskTip {
    QString title;
    QString text;
    TipKind kind;
    QString id;
};

class FakeDesk : public DeskView {
public:
    DeskSettings settings;
    QList<DeskTip> tips;
    QList<QPair<QString, QString>> numbered;   // provisional id, record number
    QList<int> waiting;                        // setWaitingRecords, in order
    QStringList serviceStatus;
    QStringList onlineCount;
    QList<QPair<bool, bool>> listenCommands;

    FakeDesk()
    {
        settings.cafeName = QStringLiteral("星星网吧");
        settings.notice = QStringLiteral("今日饮料八折");
        settings.historyDays = QStringLiteral("5");
        settings.port = QStringLiteral("0");
        settings.allowSale = true;
        settings.voiceCalls = true;
    }
    void showTip(TipKind kind, const QString &id, const QString &title, const QString &text) override
    {
        tips.append({title, text, kind, id});
    }
    void recordNumbered(const QString &provisionalId, const QString &id) override
    {
        numbered.append({provisionalId, id});
    }
    void setWaitingRecords(int count) override { waiting.append(count); }
    DeskSettings deskSettings() const override { return settings; }
    void setServiceStatus(const QString &t) override { serviceStatus.append(t); }
    void setOnlineCount(const QString &t) override { onlineCount.append(t); }
    void setListenCommands(bool start, bool stop) override { listenCommands.append({start, stop}); }
};

struct Announcement {
    QString hosts, kind, file;
};

class FakeAnnouncer : public bv::server::voice::Announcer {
public:
    QList<Announcement> requests;
    void announce(const QString &h, const QString &k, const QString &f) override { requests.append({h, k, f}); }
};

// A started core on 127.0.0.1 with a free port.
struct CoreFixture {
    QTemporaryDir dir;
    std::unique_ptr<bv::server::data::Database> db;
    std::unique_ptr<bv::server::data::Tables> tables;
    FakeDesk desk;
    FakeAnnouncer announcer;
    bv::common::ui::ScriptedMessages messages;
    std::unique_ptr<ServerCore> core;
    std::unique_ptr<bv::server::desk::DeskFeed> feed;   // what the desk shows of the core
    QDateTime clock = QDateTime(QDate(2024, 3, 15), QTime(14, 30, 5));

    explicit CoreFixture(bool withTables = true)
    {
        bv::common::ui::setMessages(&messages);
        db = bv::server::data::Database::openHome(dir.path());
        db->setClock([this] { return clock; });
        if (withTables)
            tables = std::make_unique<bv::server::data::Tables>(*db);
        makeCore();
    }
    ~CoreFixture()
    {
        feed.reset();
        core.reset();
        bv::common::ui::setMessages(nullptr);
    }
    // A new core (and its feed to the fake desk) over the same database, as
    // at a start of the program.
    void makeCore()
    {
        feed.reset();
        core = std::make_unique<ServerCore>(*db);
        core->setListenAddress(QHostAddress::LocalHost);
        feed = std::make_unique<bv::server::desk::DeskFeed>(*core, desk, tables.get(), &announcer);
    }
    bool start() { return core->startServer(); }
    quint16 port() const { return core->serverPort(); }

    std::unique_ptr<RawClient> client(const QHostAddress &local = QHostAddress())
    {
        auto c = std::make_unique<RawClient>();
        if (!c->open(port(), local))
            return nullptr;
        return c;
    }
    // Waits until the core has taken in every connection it was given.
    bool waitConnections(int n, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return core->connectionCount() == n; }, ms);
    }
    int rows(const QString &table)
    {
        return db->scalar(QStringLiteral("select count(*) from ") + table).toInt();
    }
};

} // namespace bv::server::net::test
