/*
 * Finds pictures by base path: an icon collects its sized PNG files, a plain picture is a single
 * one.
 */
#include "common/pictures/pictures.h"

#include <QDir>
#include <QFileInfo>

namespace bv::common::ui {

QIcon pictureIcon(const QString &base)
{
    const QFileInfo fi(base);
    const QString prefix = fi.fileName() + u'-';
    QIcon icon;
    const QDir dir(fi.path());
    for (const QString &name : dir.entryList({prefix + QStringLiteral("*.png")}, QDir::Files)) {
        bool ok = false;
        // Cuts out what stands between the prefix and ".png": "tray-16.png" gives 16, while
        // "tray-dark-16.png" leaves "dark-16", which is no number and is skipped.
        const int size = name.mid(prefix.size(), name.size() - prefix.size() - 4).toInt(&ok);
        if (ok && size > 0)
            icon.addFile(dir.filePath(name), QSize(size, size));
    }
    return icon;
}

QImage pictureImage(const QString &base)
{
    return QImage(base + QStringLiteral(".png"));
}

} // namespace bv::common::ui
