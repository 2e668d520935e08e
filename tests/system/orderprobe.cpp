// bv_order_probe: a customer at a machine, for the system tests. It runs the
// client's real windows over a home whose Setup.ini names the desk, waits
// for the desk to allow ordering, opens the order window, waits for the
// first article of the drinks and its photo, and orders it:
//
//   bv_order_probe --home <home> <count> <remark>
//
// The order window's question is answered by BV_MESSAGEBOX_ANSWER=yes and
// every box echoed to BV_MESSAGEBOX_ECHO, as with the real program. On
// standard output: "photo <w>x<h>" once the photo is shown, then "ordered"
// once the order has left. It stays on line until it is ended.
#include "client/app/clientprogram.h"
#include "client/app/mainwindow.h"
#include "client/app/salewindow.h"
#include "client/core/clientcore.h"
#include "common/messagebox/widgetmessages.h"
#include "common/ui/chineseqttexts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// Checks `ready` as events come and go until it holds, then runs `then`.
void when(std::function<bool()> ready, std::function<void()> then)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), then = std::move(then)] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's arguments: on Windows argv holds the remark in the ANSI code page.
    const QStringList args = QApplication::arguments();
    if (args.size() != 5 || args.at(1) != QLatin1String("--home")) {
        say(QStringLiteral("usage: bv_order_probe --home <home> <count> <remark>"));
        return 2;
    }
    const QString count = args.at(3);
    const QString remark = args.at(4);
    bv::common::ui::applyChineseQtTexts();
    bv::client::applyClientFont();
    bv::common::WidgetMessages boxes;
    bv::common::ui::setMessages(&boxes);

    bv::client::ClientProgram program(args.at(2));
    if (!program.frmMain()->startedOk())
        return 1;
    program.frmMain()->show();
    bv::client::ClientCore &core = program.core();
    bv::client::SaleWindow *sale = program.frmSale();
    // The order window's widgets, by their objectNames.
    auto *imgPhoto = sale->findChild<QLabel *>(QStringLiteral("imgPhoto"));
    auto *edtCount = sale->findChild<QLineEdit *>(QStringLiteral("edtCount"));
    auto *edtRemark = sale->findChild<QLineEdit *>(QStringLiteral("edtRemark"));
    auto *btnSale = sale->findChild<QPushButton *>(QStringLiteral("btnSale"));
    if (!imgPhoto || !edtCount || !edtRemark || !btnSale) {
        say(QStringLiteral("the order window lacks a widget"));
        return 4;
    }

    when([&] { return core.allowSale() == QLatin1String("1"); }, [&] {
        if (!core.mayOrder()) {
            say(QStringLiteral("the order window did not open"));
            QApplication::exit(3);
            return;
        }
        sale->show();
        when([&] { return sale->model()->rowCount() > 0 && !imgPhoto->pixmap().isNull(); }, [&] {
            const QSize size = imgPhoto->pixmap().size();
            say(QStringLiteral("photo %1x%2").arg(size.width()).arg(size.height()));
            edtCount->setText(count);
            edtRemark->setText(remark);
            btnSale->click();
            say(QStringLiteral("ordered"));
        });
    });
    const int rc = QApplication::exec();
    bv::common::ui::setMessages(nullptr);
    return rc;
}
