#include "common/platform/home.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace bv::common::platform {

namespace {

QString clean(const QString &dir)
{
    return QDir::cleanPath(QDir(dir).absolutePath());
}

// The per-user folder, moving an earlier version's folder there the first
// time. A move that fails (another file system, a name in the way) leaves
// everything where it was and keeps using the earlier folder: the desk's
// records matter more than the folder's name.
void takeUserDir(HomeChoice &c, const HomePlaces &places)
{
    c.dir = clean(places.userDir);
    const QString legacy = places.legacyUserDir.isEmpty() ? QString() : clean(places.legacyUserDir);
    if (!legacy.isEmpty() && legacy != c.dir && !QFileInfo::exists(c.dir) && QFileInfo(legacy).isDir()) {
        QDir().mkpath(QFileInfo(c.dir).absolutePath());
        if (QDir().rename(legacy, c.dir)) {
            c.movedFrom = legacy;
        } else {
            c.dir = legacy;
            return;
        }
    }
    QDir().mkpath(c.dir);
}

} // namespace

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

QString instanceName(const QString &base, const QStringList &args)
{
    const QString option = homeOption(args);
    if (option.isEmpty())
        return base;
    // The same folder however it is written: relative or not, with or
    // without a trailing separator, through a link.
    const QFileInfo fi(QDir::cleanPath(QFileInfo(option).absoluteFilePath()));
    QString dir = fi.exists() ? fi.canonicalFilePath() : fi.absoluteFilePath();
#ifdef Q_OS_WIN
    dir = dir.toLower(); // file names ignore case
#endif
    const QByteArray digest = QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return base + u'-' + QString::fromLatin1(digest);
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

QString userHomeDir(const QString &part)
{
#ifdef Q_OS_WIN
    // Roaming application data, where Windows programs keep what follows
    // the user; Qt's generic data folder would be the local one.
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return QDir::cleanPath(base + QStringLiteral("/BellVoice/") + part);
}

HomePlaces homePlaces(const QString &part)
{
    return {QCoreApplication::applicationDirPath(), userHomeDir(part),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
}

QString installedShareDir(const QString &programDir)
{
    const QDir bin(clean(programDir));
    if (bin.dirName() != QLatin1String("bin"))
        return {};
    const QString share = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share")));
    if (!QFileInfo(share).isDir())
        return {};
    return share + QStringLiteral("/bellvoice");
}

HomeChoice resolveHome(const QStringList &args, const HomePlaces &places, const WritableCheck &writable)
{
    HomeChoice c;
    c.programDir = clean(places.programDir);
    const QString named = homeOption(args);
    if (!named.isEmpty()) {
        c.fromOption = true;
        c.dir = clean(named);
        if (!QDir().mkpath(c.dir) || !isWritableDir(c.dir))
            c.error = QStringLiteral("无法写入文件夹：%1").arg(QDir::toNativeSeparators(c.dir));
        return c;
    }
    c.installed = !installedShareDir(c.programDir).isEmpty();
    if (!c.installed) {
        c.dir = c.programDir;
        if (writable(c.dir))
            return c;
        c.fellBack = true;
    }
    takeUserDir(c, places);
    return c;
}

} // namespace bv::common::platform
