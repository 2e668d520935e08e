#include "server/voice/clipstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The clip set lives in a static library: its resources are registered by
// hand before the first look-up.
static void initClipResources()
{
    Q_INIT_RESOURCE(clips);
}

namespace bv::server::voice {

namespace {

const QString kResourceDir = QStringLiteral(":/bv/voice/clips");

// lower-case name -> resource path, built once.
const QHash<QString, QString> &builtinIndex()
{
    static const QHash<QString, QString> index = [] {
        initClipResources();
        QHash<QString, QString> h;
        const QDir dir(kResourceDir);
        for (const QFileInfo &fi : dir.entryInfoList(QDir::Files)) {
            if (fi.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0)
                h.insert(fi.completeBaseName().toLower(), fi.filePath());
        }
        return h;
    }();
    return index;
}

QByteArray readAll(const QString &path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > limit)
        return {};
    return f.readAll();
}

} // namespace

ClipStore::ClipStore(const QString &homeDir, const QString &shareDir)
{
    if (!homeDir.isEmpty())
        m_overrideDir = QDir(homeDir).filePath(QStringLiteral("Voice"));
    if (!shareDir.isEmpty())
        m_installedDir = QDir(shareDir).filePath(QStringLiteral("voice"));
}

QStringList ClipStore::builtinNames()
{
    QStringList names;
    for (auto it = builtinIndex().cbegin(); it != builtinIndex().cend(); ++it)
        names << it.key().toUpper();
    names.sort();
    return names;
}

QByteArray ClipStore::clipInFolder(const QString &folder, const QString &lowerName)
{
    if (folder.isEmpty())
        return {};
    // The folder is listed rather than a path built from the name: the name
    // may hold any character of a machine name ("/", "..") and must only ever
    // match a file that is in this folder.
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    const QString wanted = lowerName + QStringLiteral(".wav");
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Readable)) {
        if (fi.fileName().toLower() == wanted)
            return readAll(fi.filePath(), kMaxOwnClipBytes);
    }
    return {};
}

QByteArray ClipStore::clip(const QString &name) const
{
    if (name.isEmpty())
        return {};
    const QString lower = name.toLower();
    for (const QString &folder : {m_overrideDir, m_installedDir}) {
        const QByteArray found = clipInFolder(folder, lower);
        if (!found.isEmpty())
            return found;
    }
    const auto it = builtinIndex().constFind(lower);
    if (it == builtinIndex().cend())
        return {};
    return readAll(it.value(), kMaxOwnClipBytes);
}

} // namespace bv::server::voice
