/*
 * Owns the client core and its windows and fixes the order in which they come and go. The core is
 * made and configured first, because creating the main window already starts it. The dialogs
 * follow and are handed to the main window as plain pointers, so they stay owned here.
 */
#include "client/app/clientprogram.h"

#include "client/app/calltextwindow.h"
#include "client/app/mainwindow.h"
#include "client/app/salewindow.h"
#include "common/about/aboutdialog.h"

#include <QApplication>

namespace bv::client {

void applyClientFont()
{
    QFont f = QApplication::font();
    // Qt tries the families in this order and takes the first one installed.
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(12);
    QApplication::setFont(f);
}

ClientProgram::ClientProgram(const QString &home,
                               const std::function<void(ClientCore &)> &configure)
    : m_core(std::make_unique<ClientCore>(home))
{
    // An empty std::function throws when called, and the default argument is empty.
    if (configure)
        configure(*m_core);
    m_main = std::make_unique<MainWindow>(*m_core);
    m_callTxt = std::make_unique<CallTextWindow>();
    m_sale = std::make_unique<SaleWindow>(*m_core);
    m_about = std::make_unique<bv::common::AboutDialog>(bv::common::AboutDialog::Program::Client);
    // Until here the main window's dialog pointers are null, and its actions check for that.
    m_main->setWindows(m_callTxt.get(), m_sale.get(), m_about.get());
}

ClientProgram::~ClientProgram()
{
    // Dialogs first: the main window owns nothing they point at, but the
    // core outlives every window.
    m_about.reset();
    m_sale.reset();
    m_callTxt.reset();
    m_main.reset();
}

} // namespace bv::client
