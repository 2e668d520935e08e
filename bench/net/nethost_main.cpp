// A headless server for the network benchmarks: the real core with the real
// database and data sets in the folder given, a desk that shows nothing,
// listening on 127.0.0.1 at a free port, which it prints as "PORT <n>".
//
//   bench_net_host <home> [photoBytes]
//   bench_net_host --bare <photoBytes>
//
// The second form is the baseline of the photo benchmark: a bare loopback
// server that answers every line with the same reply line the query service
// would send for that picture, built once in advance.

#include "common/protocol/protocol.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/desk/core/deskfeed.h"
#include "server/net/servercore.h"
#include "server/voice/announcer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

namespace {

class QuietDesk : public bv::server::desk::DeskView {
public:
    bv::server::desk::DeskSettings s;
    QuietDesk()
    {
        s.cafeName = QStringLiteral("星星网吧");
        s.notice = QStringLiteral("今日饮料八折");
        s.historyDays = QStringLiteral("5");
        s.port = QStringLiteral("0");
        s.allowSale = true;
        s.voiceCalls = true;
    }
    void showTip(bv::server::desk::TipKind, const QString &, const QString &, const QString &) override {}
    void recordNumbered(const QString &, const QString &) override {}
    void setWaitingRecords(int) override {}
    bv::server::desk::DeskSettings deskSettings() const override { return s; }
    void setServiceStatus(const QString &) override {}
    void setOnlineCount(const QString &) override {}
    void setListenCommands(bool, bool) override {}
};

class QuietAnnouncer : public bv::server::voice::Announcer {
public:
    void announce(const QString &, const QString &, const QString &) override {}
};

QByteArray makePhoto(qsizetype n)
{
    QByteArray photo(n, 'P');
    for (qsizetype i = 0; i < n; i += 4099)
        photo[i] = char(i & 0xFF); // some bytes that travel escaped
    return photo;
}

int runBare(QCoreApplication &app, qsizetype photoBytes)
{
    const QByteArray reply = bv::common::proto::encodeReply(200, bv::common::proto::encodeBlock({{makePhoto(photoBytes)}}));
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            s->write(QByteArray(bv::common::proto::kBanner) + "\r\n");
            auto *framer = new bv::common::proto::LineFramer;
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, framer, &reply] {
                framer->feed(s->readAll());
                while (framer->hasLine()) {
                    framer->takeLine();
                    s->write(reply);
                }
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, framer] {
                delete framer;
                s->deleteLater();
            });
        }
    });
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    std::printf("PORT %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_net_host <home> [photoBytes] | --bare <photoBytes>\n");
        return 2;
    }
    if (QByteArray(argv[1]) == "--bare" && argc > 2)
        return runBare(app, QByteArray(argv[2]).toLongLong());
    auto db = bv::server::data::Database::openHome(QString::fromLocal8Bit(argv[1]));
    if (argc > 2) {
        const QByteArray photo = makePhoto(QByteArray(argv[2]).toLongLong());
        db->exec(QStringLiteral("insert into Goods (GID, GTYPE, GNAME, GPHOTO) values ('G0000000001', 'x', 'photo', ?)"),
                 {photo});
    }
    bv::server::data::Tables tables(*db);
    QuietDesk desk;
    QuietAnnouncer announcer;
    bv::server::net::ServerCore core(*db);
    core.setListenAddress(QHostAddress::LocalHost);
    bv::server::desk::DeskFeed feed(core, desk, &tables, &announcer);
    if (!core.startServer())
        return 1;
    std::printf("PORT %u\n", unsigned(core.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
