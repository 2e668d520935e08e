#pragma once
// Homes of the two programs in temporary folders: the folder of the INI file
// and of Data/, made fresh for a case and removed with it. The INI files as a
// cafe writes them: the desk's SetUp.ini names the port it listens on, a
// customer machine's Setup.ini the desk's address and port.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace bv::test {

// "[System]" with "Port=<port>", CR LF lines as Windows editors leave them.
QByteArray serverIni(const QByteArray &port);
// "[Server]" with "IP=<ip>" and "Port=<port>", CR LF lines.
QByteArray clientIni(quint16 port, const QByteArray &ip = "127.0.0.1");

// <home>/SetUp.ini and <home>/Setup.ini, the home folder made when missing;
// false when the file could not be written.
[[nodiscard]] bool writeServerIni(const QString &home, quint16 port);
[[nodiscard]] bool writeClientIni(const QString &home, quint16 port, const QByteArray &ip = "127.0.0.1");
// A free port (below) written into <home>/SetUp.ini; 0 when either failed.
[[nodiscard]] quint16 writeServerIniOnFreePort(const QString &home);

// A port nothing listens on at this moment (on any address); 0 when none
// could be had. Another program may take it before the test listens on it.
quint16 freePort();
// Whether a listener could take this port on every IPv4 address now.
bool portFree(quint16 port);

// A home in a fresh temporary folder, empty: no INI file and no Data/ until
// the case puts them there or the program makes them.
class TempHome {
public:
    TempHome() = default;
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }
    // <home>/Data/<name>; the desk's database by default.
    QString dataFile(const QString &name = QStringLiteral("BellVoice.db")) const;
    // Makes Data/, as the programs find it after their first start.
    [[nodiscard]] bool makeData() const;

    [[nodiscard]] bool writeServerIni(quint16 port) const { return bv::test::writeServerIni(path(), port); }
    [[nodiscard]] quint16 writeServerIniOnFreePort() const { return bv::test::writeServerIniOnFreePort(path()); }
    [[nodiscard]] bool writeClientIni(quint16 port, const QByteArray &ip = "127.0.0.1") const
    {
        return bv::test::writeClientIni(path(), port, ip);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace bv::test
