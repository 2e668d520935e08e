#include "client/app/clientprogram.h"

#include "client/app/uCallTXT.h"
#include "client/app/uMain.h"
#include "client/app/uSale.h"
#include "common/about/about.h"

#include <QApplication>

namespace bv::client {

void applyClientFont()
{
    QFont f = QApplication::font();
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(12);
    QApplication::setFont(f);
}

TClientProgram::TClientProgram(const QString &home,
                               const std::function<void(TClientCore &)> &configure)
    : m_core(std::make_unique<TClientCore>(home))
{
    if (configure)
        configure(*m_core);
    m_main = std::make_unique<TfrmMain>(*m_core);
    m_callTxt = std::make_unique<TfrmCallTXT>();
    m_sale = std::make_unique<TfrmSale>(*m_core);
    m_about = std::make_unique<bv::TfrmAbout>(bv::TfrmAbout::Program::Client);
    m_main->setWindows(m_callTxt.get(), m_sale.get(), m_about.get());
}

TClientProgram::~TClientProgram()
{
    // Dialogs first: the main window owns nothing they point at, but the
    // core outlives every window.
    m_about.reset();
    m_sale.reset();
    m_callTxt.reset();
    m_main.reset();
}

} // namespace bv::client
