#pragma once
// Setup.ini in a client's home folder, pointing it at a test server.

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray setupFor(quint16 port, const QByteArray &ip = "127.0.0.1")
{
    return "[Server]\r\nIP=" + ip + "\r\nPort=" + QByteArray::number(port) + "\r\n";
}

// False when the file could not be written.
inline bool writeSetup(const QString &home, const QByteArray &content)
{
    QFile f(home + QStringLiteral("/Setup.ini"));
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}
