#pragma once
// The client's windows, created in their order: the main window (whose
// creation logs on), the text-call dialog, the order window, the about box.

#include "client/core/clientcore.h"

#include <QString>
#include <memory>

namespace bv {
class TfrmAbout;
}

namespace bv::client {

class TfrmMain;
class TfrmCallTXT;
class TfrmSale;

// The application-wide look of the client: the Chinese UI font.
void applyClientFont();

class TClientProgram {
public:
    // Mutex name of the one-instance guard.
    static constexpr const char *kInstanceName = "星铃rudazova";

    // home: the folder of Setup.ini. configure runs on the core before the
    // main window logs on (tests set the greeting wait and the machine name).
    explicit TClientProgram(const QString &home,
                            const std::function<void(TClientCore &)> &configure = {});
    ~TClientProgram();

    TClientCore &core() { return *m_core; }
    TfrmMain *frmMain() const { return m_main.get(); }
    TfrmCallTXT *frmCallTXT() const { return m_callTxt.get(); }
    TfrmSale *frmSale() const { return m_sale.get(); }
    bv::TfrmAbout *frmAbout() const { return m_about.get(); }

private:
    std::unique_ptr<TClientCore> m_core;
    std::unique_ptr<TfrmMain> m_main;
    std::unique_ptr<TfrmCallTXT> m_callTxt;
    std::unique_ptr<TfrmSale> m_sale;
    std::unique_ptr<bv::TfrmAbout> m_about;
};

} // namespace bv::client
