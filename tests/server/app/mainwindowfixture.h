#pragma once
// The desk's main window over a temporary home, for the window's tests,
// started as the program starts it and spoken to by raw clients over real
// TCP (tests/support).

#include "server/app/deskservices.h"
#include "server/app/desksetup.h"
#include "server/app/desksound.h"
#include "server/app/serverprogram.h"
#include "server/app/mainwindow.h"

#include "common/log/problemlog.h"
#include "common/protocol/protocol.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/desk/core/deskfeed.h"
#include "server/net/servercore.h"
#include "tests/support/files.h"
#include "tests/support/rawclient.h"
#include "tests/support/temphome.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>
#include <vector>

namespace bv::server::app::test {

using bv::test::portFree;
using bv::test::RawClient;
using bv::test::readFile;
using bv::test::TempHome;
using bv::test::writeFile;

// The main window with its record-selection hook watched: the records a
// click on a pop-up asked to select, in order (and then selected).
class SpyMain : public MainWindow {
public:
    using MainWindow::MainWindow;
    QList<QPair<bv::server::desk::TipKind, QString>> selected;

private:
    void selectAnnouncedRecord(bv::server::desk::TipKind kind, const QString &id) override
    {
        selected.append({kind, id});
        MainWindow::selectAnnouncedRecord(kind, id);
    }
};

class MainWindowFixture {
protected:
    bv::common::ui::ScriptedMessages boxes;
    std::unique_ptr<TempHome> dir;
    // As the program owns them: the window shows the services, and the
    // set-up joins the two.
    std::unique_ptr<bv::server::app::DeskServices> services;
    std::unique_ptr<SpyMain> w;
    std::unique_ptr<bv::server::app::DeskSetUp> desk;

    // For init() and cleanup().
    void setUpHome()
    {
        // The desk's one-instance guard lives in the runtime folder: each
        // suite keeps its own, so two suites starting the program at the
        // same moment (ctest runs them side by side) do not refuse each
        // other's start.
        static QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        boxes = {};
        bv::common::ui::setMessages(&boxes);
        dir = std::make_unique<TempHome>();
        QVERIFY(dir->isValid());
    }
    void tearDown()
    {
        desk.reset();
        w.reset();
        services.reset();
        dir.reset();
        bv::common::ui::setMessages(nullptr);
        bv::common::log::ProblemLog::instance().setFile({}); // the home is gone
    }

    QString home() const { return dir->path(); }

    // SysSet values before the window starts.
    void store(const QList<std::pair<QString, QString>> &values)
    {
        auto db = bv::server::data::Database::openHome(home());
        for (const auto &[k, v] : values)
            db->saveSysSet(k, v);
    }
    // A home whose listener takes any free port.
    // (A port free at this moment: SetUp.ini takes only ports 1 to 65535.)
    void anyPort() { QVERIFY(dir->writeServerIniOnFreePort() != 0); }

    bool startWindow(bool trayAvailable = true)
    {
        w = std::make_unique<SpyMain>();
        w->setTrayAvailable(trayAvailable);
        return setUpWindow();
    }
    // The program's steps after making the window: the services over the
    // home, then the window's set-up over them.
    bool setUpWindow()
    {
        services = bv::server::app::DeskServices::open(home());
        if (!services)
            return false;
        desk = std::make_unique<bv::server::app::DeskSetUp>(*services, *w, home());
        return desk->run();
    }

    bv::server::data::Database *database() const { return &services->database(); }
    bv::server::data::Tables *tables() const { return &services->tables(); }
    bv::server::net::ServerCore *core() const { return &services->core(); }
    bv::server::app::DeskSound *sound() const { return &services->sound(); }
    // A command of the window, by its objectName.
    QAction *action(const char *name) const { return w->findChild<QAction *>(QLatin1String(name)); }
    // Started, shown and listening on a free port.
    void startListening()
    {
        anyPort();
        QVERIFY(startWindow());
        w->showAsStarted();
        QVERIFY(core()->isListening());
    }
    quint16 port() const { return core()->serverPort(); }

    QString stored(const QString &key) const { return database()->loadSysSet(key); }

    // Connects n raw clients and waits until the core counts them.
    void connectClients(int n, std::vector<std::unique_ptr<RawClient>> &clients)
    {
        for (int i = 0; i < n; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            QVERIFY(clients.back()->open(port()));   // greeted
        }
        QTRY_COMPARE(core()->connectionCount(), n);
    }
};

} // namespace bv::server::app::test
