#pragma once
// The program from start to end: the one-instance guard, the title, the
// splash, the services (database, data sets, network core, sound), the phone
// page, the main window and the set-up that joins it to the services, the
// about box, the event loop. It owns all of them as members in the order
// they depend on each other, so they go in the reverse of that order.

#include <QString>
#include <QStringList>

#include <memory>

class QDialog;

namespace bv::common::platform { class SingleInstance; }
namespace bv::common::ui { class Messages; }

namespace bv::server::app {

class DeskServices;
class DeskSetUp;
class MainWindow;
class PhoneHost;

// The guard's name is also the application's title.
inline const QString kServerTitle = QStringLiteral("星铃rudazova－服务端");

class ServerProgram {
public:
    // args: the command line without the program name (`--home DIR`).
    explicit ServerProgram(QStringList args);
    // The about box, the set-up's feed and ties, the window, the phone page,
    // then the services (the core's sockets closed, records still waiting
    // written, the sound thread ended, the database last).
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
    DeskSetUp *deskSetUp() const { return m_desk.get(); }
    // The staff's phone page; null until start() succeeded.
    PhoneHost *phone() const { return m_phone.get(); }
    QString home() const { return m_home; }

private:
    QStringList m_args;
    QString m_home;
    int m_exitCode = 0;
    std::unique_ptr<bv::common::platform::SingleInstance> m_guard;
    // Each over those before it, so each goes before them. The window is
    // made before the services open (its status bar shows what goes wrong
    // while they do) and the phone page once the desk is up, but the window
    // shows the services and the set-up joins the two.
    std::unique_ptr<DeskServices> m_services;
    std::unique_ptr<PhoneHost> m_phone;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<DeskSetUp> m_desk;
    std::unique_ptr<QDialog> m_about;
};

// main(): the whole program over an existing QApplication.
int runServer(const QStringList &args);

} // namespace bv::server::app
