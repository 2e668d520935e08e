// bv_phone_setup <home> <port> <pin>: a desk home with the phone page
// switched on, as the settings page leaves it (the two settings in the
// database, the PIN in its file), written by the desk's own code, for the
// checks that then start the real desk program on that home (the Windows
// desk under Wine among them: the PIN file is written there by Windows'
// file system calls, as the desk does).

#include "server/data/database.h"
#include "server/phone/pinstore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <exception>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    bool portOk = false;
    const int port = args.size() == 3 ? args[1].toInt(&portOk) : 0;
    if (!portOk || port < 1 || port > 65535) {
        err << "usage: bv_phone_setup <home> <port> <pin>\n";
        return 2;
    }
    const QString &home = args[0];
    try {
        auto db = bv::server::data::Database::openHome(home);
        db->saveSysSet(QStringLiteral("启用手机服务页"), QStringLiteral("1"));
        db->saveSysSet(QStringLiteral("手机服务页端口"), QString::number(port));
    } catch (const std::exception &e) {
        err << "bv_phone_setup: the database: " << e.what() << '\n';
        return 1;
    }
    QString why;
    bv::server::phone::PinStore pins(bv::server::phone::PinStore::pathForHome(home));
    if (!pins.setStaffPin(QStringLiteral("员工"), args[2], &why)) {
        err << "bv_phone_setup: the PIN: " << why << '\n';
        return 1;
    }
    // Read back as the desk will read it at start-up.
    if (!bv::server::phone::PinStore(pins.filePath()).match(args[2])) {
        err << "bv_phone_setup: the PIN file does not read back\n";
        return 1;
    }
    return 0;
}
