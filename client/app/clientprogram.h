#pragma once
// The client's windows, created in their order: the main window (whose
// creation logs on), the text-call dialog, the order window, the about box.

#include "client/core/clientcore.h"

#include <QString>
#include <memory>

namespace bv::common {
class AboutDialog;
}

namespace bv::client {

class MainWindow;
class CallTextWindow;
class SaleWindow;

// The application-wide look of the client: the Chinese UI font.
void applyClientFont();

class ClientProgram {
public:
    // Mutex name of the one-instance guard.
    static constexpr const char *kInstanceName = "星铃rudazova";

    // home: the folder of Setup.ini. configure runs on the core before the
    // main window logs on (tests set the greeting wait and the machine name).
    explicit ClientProgram(const QString &home,
                            const std::function<void(ClientCore &)> &configure = {});
    ~ClientProgram();

    ClientCore &core() { return *m_core; }
    MainWindow *frmMain() const { return m_main.get(); }
    CallTextWindow *frmCallTXT() const { return m_callTxt.get(); }
    SaleWindow *frmSale() const { return m_sale.get(); }
    bv::common::AboutDialog *frmAbout() const { return m_about.get(); }

private:
    std::unique_ptr<ClientCore> m_core;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<CallTextWindow> m_callTxt;
    std::unique_ptr<SaleWindow> m_sale;
    std::unique_ptr<bv::common::AboutDialog> m_about;
};

} // namespace bv::client
