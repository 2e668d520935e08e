// BellVoiceClient: the customer machine's call and order program.
#include "common/ui/chineseqttexts.h"
#include "client/app/clientprogram.h"
#include "client/app/mainwindow.h"
#include "client/core/setupini.h"
#include "common/platform/home.h"
#include "common/platform/platform.h"
#include "common/messagebox/widgetmessages.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BellVoiceClient"));
    // Ties the windows to the installed desktop entry (docks, Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("net.bellvoice.Client"));
    // Hiding to the tray or closing a pop-up must not end the program; only
    // "退出本程序" (or the end of the session) does.
    QApplication::setQuitOnLastWindowClosed(false);
    bv::common::ui::applyChineseQtTexts();

    bv::common::WidgetMessages boxes;
    bv::common::ui::setMessages(&boxes);

    const bv::common::platform::SingleInstance guard(bv::common::platform::instanceName(
        QString::fromUtf8(bv::client::ClientProgram::kInstanceName), QApplication::arguments().mid(1)));
    if (!guard.isFirst()) {
        boxes.error(QStringLiteral("程序已经运行，请不要重复运行"));
        return 1;
    }

    const bv::common::platform::HomeChoice home = bv::common::platform::resolveHome(
        QApplication::arguments().mid(1), bv::common::platform::homePlaces(QStringLiteral("Client")));
    if (!home.error.isEmpty()) {
        boxes.error(home.error);
        return 1;
    }
    bv::client::applyClientFont();

    // Installed from a package, or in a folder it cannot write to: the
    // cafe-wide Setup.ini, or the one placed beside the program, counts
    // while the per-user home has none.
    bv::client::ClientProgram program(home.dir, [&home](bv::client::ClientCore &core) {
        core.setupIni().setFallbackFile(bv::client::fallbackSetupFile(home));
        // After a desk restart or a pulled cable the machine comes back on
        // line by itself, so notices, broadcasts and blocks reach it again.
        core.setAutoReconnect(true);
    });
    if (!program.frmMain()->startedOk())
        return 1;   // the server could not be reached; the message was shown
    program.frmMain()->show();
    const int rc = QApplication::exec();
    bv::common::ui::setMessages(nullptr);
    return rc;
}
