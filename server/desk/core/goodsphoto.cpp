#include "server/desk/core/goodsphoto.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

namespace bv::server::desk {

namespace {

// The formats offered by name, with their file patterns; others Qt reads
// are taken too when chosen under "所有文件".
struct PhotoFormat {
    const char *format;
    const char *name;
    QStringList patterns;
};

QList<PhotoFormat> offeredFormats()
{
    static const QList<PhotoFormat> all = {
        {"png", "PNG", {QStringLiteral("*.png")}},
        {"jpeg", "JPEG", {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}},
        {"bmp", "BMP", {QStringLiteral("*.bmp")}},
        {"gif", "GIF", {QStringLiteral("*.gif")}},
        {"webp", "WebP", {QStringLiteral("*.webp")}},
    };
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QList<PhotoFormat> out;
    for (const PhotoFormat &f : all)
        if (readable.contains(QByteArray(f.format)))
            out << f;
    return out;
}

} // namespace

QStringList photoFilePatterns()
{
    QStringList out;
    for (const PhotoFormat &f : offeredFormats())
        out << f.patterns;
    return out;
}

QString photoFormatNames()
{
    QStringList out;
    for (const PhotoFormat &f : offeredFormats())
        out << QString::fromLatin1(f.name);
    return out.join(QStringLiteral("、"));
}

QByteArray imageToBmp(const QImage &image)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    // RGB32 makes Qt write a plain 24-bit bitmap (no alpha, no palette).
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buf, "BMP"))
        return {};
    return out;
}

QImage photoForStoring(const QImage &image)
{
    QSize size = image.size();
    if (size.width() > kPhotoSize.width() || size.height() > kPhotoSize.height())
        size = size.scaled(kPhotoSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Transparent parts (a PNG or GIF cut-out) on white, as the boxes' own
    // background would show them; a bitmap has no transparency.
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(0, 0), size), image);
    p.end();
    return out;
}

PhotoResult loadPhotoFile(const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("无法打开图片文件“%1”，请确认文件存在并且可以读取").arg(name)};
    // The content tells the format, whatever the name says.
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true); // JPEGs turned by the camera's orientation tag
    const QSize size = reader.size();
    // Decoded straight to the box's size where the format can (JPEG): a
    // camera picture then never needs its full size in memory.
    if (size.isValid() && (size.width() > kPhotoSize.width() || size.height() > kPhotoSize.height()))
        reader.setScaledSize(size.scaled(kPhotoSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage img = reader.read();
    if (img.isNull()) {
        if (reader.error() != QImageReader::UnsupportedFormatError && size.isValid()
            && qint64(size.width()) * size.height() * 4 > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
            return {{}, QStringLiteral("图片“%1”太大（%2×%3像素），无法读取，请先缩小后再选择")
                            .arg(name).arg(size.width()).arg(size.height())};
        return {{}, QStringLiteral("无法读取图片文件“%1”：文件已损坏，或不是可用的图片格式（%2）")
                        .arg(name, photoFormatNames())};
    }
    QByteArray bmp = imageToBmp(photoForStoring(img));
    if (bmp.isEmpty())
        return {{}, QStringLiteral("图片“%1”无法保存为位图").arg(name)};
    return {bmp, {}};
}

QImage storedPhotoImage(const QByteArray &stored)
{
    QByteArray data = stored;
    if (data.size() > 8 && qFromLittleEndian<quint16>(data.constData()) == 1
        && qFromLittleEndian<quint16>(data.constData() + 2) == 0x0100
        && qFromLittleEndian<quint32>(data.constData() + 4) == quint32(data.size() - 8))
        data = data.mid(8);
    if (data.isEmpty())
        return {};
    QImage img;
    if (!img.loadFromData(data, "BMP"))
        return {};
    return img;
}

} // namespace bv::server::desk
