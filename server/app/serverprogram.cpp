#include "server/app/serverprogram.h"

#include "common/platform/home.h"
#include "server/app/deskservices.h"
#include "server/app/desksetup.h"
#include "server/app/splashscreen.h"
#include "server/app/mainwindow.h"
#include "server/desk/settingspage.h"
#include "server/app/phonehost.h"

#include "common/platform/platform.h"
#include "common/ui/chineseqttexts.h"
#include "common/messagebox/widgetmessages.h"
#include "common/ui/messages.h"
#include "common/about/aboutdialog.h"

#include <QApplication>
#include <QDialog>

namespace bv::server::app {

ServerProgram::ServerProgram(QStringList args)
    : m_args(std::move(args))
{
}

ServerProgram::~ServerProgram() = default;

bool ServerProgram::start()
{
    // Qt's own button texts in Chinese before the first box can appear.
    bv::common::ui::applyChineseQtTexts();
    m_guard = std::make_unique<bv::common::platform::SingleInstance>(
        bv::common::platform::instanceName(kServerTitle, m_args));
    if (!m_guard->isFirst()) {
        bv::common::ui::messages().error(QStringLiteral("程序已经运行，请不要重复运行"));
        m_exitCode = 1;
        return false;
    }

    QCoreApplication::setApplicationName(kServerTitle);
    // Ties the windows to the installed desktop entry (docks, Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("net.bellvoice.Server"));
    // Pop-ups close while the window sits in the tray; only the exit
    // command or the end of the session ends the program.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);

    // After the application name: earlier versions kept the per-user home
    // under the window's title.
    const bv::common::platform::HomeChoice home =
        bv::common::platform::resolveHome(m_args, bv::common::platform::homePlaces(QStringLiteral("Server")));
    m_home = home.dir;

    SplashScreen splash;
    splash.showAndPaint();
    splash.setStatus(QStringLiteral("正在初始化系统......"));

    if (!home.error.isEmpty()) {
        bv::common::ui::messages().error(home.error);
        m_exitCode = 1;
        return false;
    }

    m_main = std::make_unique<MainWindow>();
    splash.setStatus(QStringLiteral("正在连接数据库......"));
    m_services = DeskServices::open(m_home);
    if (!m_services) {
        m_exitCode = 1;
        return false;
    }
    m_desk = std::make_unique<DeskSetUp>(*m_services, *m_main, m_home);
    if (!m_desk->run(&splash)) {
        m_exitCode = 1;
        return false;
    }
    QObject::connect(m_main.get(), &MainWindow::exitRequested, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);

    // Over the services; served once the desk is up, as the settings say.
    m_phone = std::make_unique<PhoneHost>(*m_services, m_home);
    m_main->settingsPage()->bindPhone(&m_phone->settings());
    m_phone->startAsStored();

    // The goods, block-duration and history windows were made with the
    // record pages during the set-up; the about box is last.
    m_about = std::make_unique<bv::common::AboutDialog>(bv::common::AboutDialog::Program::Server);
    m_main->setAboutBox(m_about.get());
    return true;
}

int ServerProgram::exec()
{
    m_main->showAsStarted();
    return QApplication::exec();
}

int runServer(const QStringList &args)
{
    bv::common::WidgetMessages boxes;
    bv::common::ui::setMessages(&boxes);
    int code = 0;
    {
        ServerProgram program(args);
        code = program.start() ? program.exec() : program.exitCode();
    }
    bv::common::ui::setMessages(nullptr);
    return code;
}

} // namespace bv::server::app
