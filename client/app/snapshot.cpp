// Pictures of the client's windows for the documentation: runs the real
// windows against whatever server Setup.ini names, then saves the main
// window and the order window as PNG files.
//   bv_client_snapshot --home DIR --out DIR
#include "client/app/clientprogram.h"
#include "client/app/mainwindow.h"
#include "client/app/salewindow.h"
#include "client/core/setupini.h"
#include "common/messagebox/widgetmessages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTableView>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser cli;
    cli.addOption({"home", "folder of Setup.ini", "dir"});
    cli.addOption({"out", "folder for the pictures", "dir", "."});
    cli.addOption({"wait", "milliseconds before each picture", "ms", "2500"});
    cli.process(app);
    const int wait = cli.value("wait").toInt();
    const QDir out(cli.value("out"));

    bv::common::WidgetMessages boxes;
    bv::common::ui::setMessages(&boxes);
    bv::client::applyClientFont();
    bv::client::ClientProgram program(cli.value("home"));
    if (!program.frmMain()->startedOk())
        return 1;
    auto *main = program.frmMain();
    auto *sale = program.frmSale();
    main->show();

    int rc = 0;
    QTimer::singleShot(wait, main, [&] {
        if (!main->grab().save(out.filePath("client.png")))
            rc = 2;
        // The order window opens modally; the picture is taken from inside.
        QTimer::singleShot(wait, sale, [&] {
            if (auto *grid = sale->findChild<QTableView *>(QStringLiteral("dbgGoods")))
                grid->setFocus();
            if (!sale->grab().save(out.filePath("client_sale.png")))
                rc = 2;
            sale->reject();
            QApplication::exit(0);
        });
        main->actSaleExecute();
    });
    QApplication::exec();
    bv::common::ui::setMessages(nullptr);
    return rc;
}
