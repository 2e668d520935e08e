/*
 * Builds the INI texts as bytes, writes them into a home folder, and finds ports by listening on
 * them for a moment. A probe closes when its function returns, so a port is free only as of that
 * call.
 */
#include "temphome.h"

#include "files.h"

#include <QDir>
#include <QTcpServer>

namespace bv::test {

QByteArray serverIni(const QByteArray &port)
{
    return "[System]\r\nPort=" + port + "\r\n";
}

QByteArray clientIni(quint16 port, const QByteArray &ip)
{
    return "[Server]\r\nIP=" + ip + "\r\nPort=" + QByteArray::number(port) + "\r\n";
}

bool writeServerIni(const QString &home, quint16 port)
{
    return writeFile(QDir(home).filePath(QStringLiteral("SetUp.ini")), serverIni(QByteArray::number(port)));
}

bool writeClientIni(const QString &home, quint16 port, const QByteArray &ip)
{
    return writeFile(QDir(home).filePath(QStringLiteral("Setup.ini")), clientIni(port, ip));
}

quint16 writeServerIniOnFreePort(const QString &home)
{
    const quint16 port = freePort();
    // The write is tried only with a real port.
    return port != 0 && writeServerIni(home, port) ? port : 0;
}

quint16 freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose; serverPort() must be read while the probe still listens.
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, port);
}

QString TempHome::dataFile(const QString &name) const
{
    return m_dir.filePath(QStringLiteral("Data/") + name);
}

bool TempHome::makeData() const
{
    return QDir().mkpath(m_dir.filePath(QStringLiteral("Data")));
}

} // namespace bv::test
