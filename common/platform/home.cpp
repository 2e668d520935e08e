#include "common/platform/home.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace bv::common::platform {

QString homeOption(const QStringList &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--home") && i + 1 < args.size())
            return args.at(i + 1);
        if (a.startsWith(QLatin1String("--home=")))
            return a.mid(7);
    }
    return {};
}

bool isWritableDir(const QString &dir)
{
    if (!QFileInfo(dir).isDir())
        return false;
    // Permission bits do not tell the whole story (read-only mounts, ACLs):
    // try it.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".bv-write-probe-XXXXXX")));
    return probe.open();
}

HomeChoice resolveHome(const QStringList &args, const QString &programDir, const QString &fallbackDir,
                       const WritableCheck &writable)
{
    HomeChoice c;
    c.programDir = QDir::cleanPath(QDir(programDir).absolutePath());
    const QString named = homeOption(args);
    if (!named.isEmpty()) {
        c.fromOption = true;
        c.dir = QDir::cleanPath(QDir(named).absolutePath());
        if (!QDir().mkpath(c.dir) || !isWritableDir(c.dir))
            c.error = QStringLiteral("无法写入文件夹：%1").arg(QDir::toNativeSeparators(c.dir));
        return c;
    }
    c.dir = c.programDir;
    if (writable(c.dir))
        return c;
    c.fellBack = true;
    c.dir = QDir::cleanPath(QDir(fallbackDir).absolutePath());
    QDir().mkpath(c.dir);
    return c;
}

} // namespace bv::common::platform
