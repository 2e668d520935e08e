#pragma once
// The program from start to end: the one-instance guard, the title, the
// splash, the services (database, data sets, network core, sound), the
// windows created once in their order, the event loop.

#include <QString>
#include <QStringList>

#include <memory>

class QDialog;

namespace bv::common::platform { class SingleInstance; }
namespace bv::common::ui { class Messages; }

namespace bv::server::app {

class DeskServices;
class MainWindow;
class PhoneHost;

// The guard's name is also the application's title.
inline const QString kServerTitle = QStringLiteral("星铃rudazova－服务端");

class ServerProgram {
public:
    // args: the command line without the program name (`--home DIR`).
    explicit ServerProgram(QStringList args);
    ~ServerProgram();

    // Guard, title, splash, set-up of the main window and the other windows.
    // False when the program must end now (second instance, database not
    // opened, automatic start failed); exitCode() tells how.
    bool start();
    // Shows the main window as the settings say and runs the event loop.
    int exec();
    int exitCode() const { return m_exitCode; }

    MainWindow *mainWindow() const { return m_main.get(); }
    DeskServices *services() const { return m_services.get(); }
    // The staff's phone page; null until start() succeeded.
    PhoneHost *phone() const { return m_phone.get(); }
    QString home() const { return m_home; }

private:
    QStringList m_args;
    QString m_home;
    int m_exitCode = 0;
    std::unique_ptr<bv::common::platform::SingleInstance> m_guard;
    // The services outlive the windows that show them.
    std::unique_ptr<DeskServices> m_services;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<QDialog> m_about;
    // Over the services; it goes first.
    std::unique_ptr<PhoneHost> m_phone;
};

// main(): the whole program over an existing QApplication.
int runServer(const QStringList &args);

} // namespace bv::server::app
