#pragma once
// A client without any Setup.ini asks its LAN for the desk, and a desk of
// another suite running beside it on the default port would answer. Cases
// that start the real program without a file therefore run it in a network
// of its own with nothing on it (Linux, as root: `unshare --net`), which is
// also what they mean: no desk on the LAN. Elsewhere the program runs as it
// is. ClientCore cases point the finder at a port they hold instead
// (quietFindingPort).

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUdpSocket>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace bv::test {

// Turns `program args` into `unshare --net program args` where it can.
inline void withoutLan(QString &program, QStringList &args)
{
#ifdef Q_OS_LINUX
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (::geteuid() != 0 || unshare.isEmpty())
        return;
    args.prepend(program);
    args.prepend(QStringLiteral("--"));
    args.prepend(QStringLiteral("--net"));
    program = unshare;
#else
    (void)program;
    (void)args;
#endif
}

// Binds `holder` to a free UDP port that no desk can share while it is
// held; the port, for DeskFinder::setPort. A question sent there meets no
// desk.
inline quint16 quietFindingPort(QUdpSocket &holder)
{
    return holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress) ? holder.localPort() : 0;
}

} // namespace bv::test
