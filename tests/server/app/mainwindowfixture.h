#pragma once
// The desk's main window over a temporary home, for the window's tests: a
// raw client over real TCP, files, and the window started as the program
// starts it.

#include "server/app/deskservices.h"
#include "server/app/serverprogram.h"
#include "server/app/uMain.h"

#include "common/log/problemlog.h"
#include "common/protocol/protocol.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/net/servercore.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace bv::app::test {

// A raw client: reads the banner and collects the lines it gets.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() { return socket.state() == QAbstractSocket::ConnectedState || socket.waitForConnected(3000); }
    // Everything that has arrived, cut into lines.
    void pump()
    {
        framer.feed(socket.readAll());
        while (framer.hasLine())
            lines.append(framer.takeLine());
    }
    QList<bv::proto::Datagram> datagrams()
    {
        pump();
        QList<bv::proto::Datagram> out;
        for (const QByteArray &l : lines)
            if (auto d = bv::proto::parseDatagram(l))
                out.append(*d);
        return out;
    }
    void send(const QByteArray &type, const QByteArray &payload)
    {
        socket.write(bv::proto::encodeDatagram(type, payload));
        socket.flush();
    }
    // Asks the server for a reply and waits for it. The server handles a
    // connection's lines in order and writes in order, so whatever it sent
    // before it took the request has arrived by then: the way to know that
    // nothing more is coming.
    bool roundTrip()
    {
        const auto replies = [this] {
            pump();
            qsizetype n = 0;
            for (const QByteArray &l : lines)
                n += (l != bv::proto::kBanner && !bv::proto::isDatagramLine(l)) ? 1 : 0;
            return n;
        };
        const qsizetype before = replies();
        socket.write(bv::proto::encodeRequest("ADOSQL", {bv::proto::Record{"select 1"}}));
        socket.flush();
        return QTest::qWaitFor([&] { return replies() > before; }, 5000);
    }
    QTcpSocket socket;
    bv::proto::LineFramer framer{bv::proto::kClientMaxLine};
    QList<QByteArray> lines;
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, port);
}

// The main window with its record-selection hook watched: the records a
// click on a pop-up asked to select, in order (and then selected).
class SpyMain : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    QList<QPair<bv::desk::TipKind, QString>> selected;

private:
    void selectAnnouncedRecord(bv::desk::TipKind kind, const QString &id) override
    {
        selected.append({kind, id});
        TfrmMain::selectAnnouncedRecord(kind, id);
    }
};

class MainWindowFixture {
protected:
    bv::ui::ScriptedMessages boxes;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<bv::app::DeskServices> services;   // as the program owns them
    std::unique_ptr<SpyMain> w;

    // For init() and cleanup().
    void setUpHome()
    {
        boxes = {};
        bv::ui::setMessages(&boxes);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void tearDown()
    {
        if (services)
            services->stop();
        w.reset();
        services.reset();
        dir.reset();
        bv::ui::setMessages(nullptr);
        bv::log::ProblemLog::instance().setFile({}); // the home is gone
    }

    QString home() const { return dir->path(); }

    // SysSet values before the window starts.
    void store(const QList<std::pair<QString, QString>> &values)
    {
        auto db = bv::data::Database::openHome(home());
        for (const auto &[k, v] : values)
            db->SaveSysSet(k, v);
    }
    // A home whose listener takes any free port.
    // (A port free at this moment: SetUp.ini takes only ports 1 to 65535.)
    void anyPort()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::Any, 0));
        writeFile(QDir(home()).filePath("SetUp.ini"), "[System]\nPort=" + QByteArray::number(probe.serverPort()) + "\n");
    }

    bool startWindow(bool trayAvailable = true)
    {
        w = std::make_unique<SpyMain>(home());
        w->setTrayAvailable(trayAvailable);
        return setUpWindow();
    }
    // The program's steps after making the window: the services over the
    // home, then the window's set-up over them.
    bool setUpWindow()
    {
        bv::log::ProblemLog::instance().setFile(bv::log::logPathForHome(home()));
        services = bv::app::DeskServices::open(home());
        return services && w->setUp(*services);
    }
    // Started, shown and listening on a free port.
    void startListening()
    {
        anyPort();
        QVERIFY(startWindow());
        w->showAsStarted();
        QVERIFY(w->core()->isListening());
    }
    quint16 port() const { return w->core()->serverPort(); }

    QString stored(const QString &key) const { return w->database()->LoadSysSet(key); }

    // Connects n raw clients and waits until the core counts them.
    void connectClients(int n, std::vector<std::unique_ptr<RawClient>> &clients)
    {
        for (int i = 0; i < n; ++i) {
            clients.push_back(std::make_unique<RawClient>(port()));
            clients.back()->connected();
        }
        QTRY_COMPARE(w->core()->connectionCount(), n);
        for (auto &c : clients)
            QTRY_VERIFY((c->pump(), c->lines.contains(bv::proto::kBanner)));
    }
};

} // namespace bv::app::test
