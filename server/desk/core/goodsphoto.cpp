#include "server/desk/core/goodsphoto.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

namespace bv::server::desk {

bool isJpegName(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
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

PhotoResult loadPhotoFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    QImageReader reader(&file, isJpegName(path) ? QByteArray("jpeg") : QByteArray("bmp"));
    // The format follows the file name: a picture of another kind under a
    // .bmp name is refused rather than guessed.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true); // JPEGs turned by the camera's orientation tag
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPhotoSide || size.height() > kMaxPhotoSide))
        reader.setScaledSize(size.scaled(kMaxPhotoSide, kMaxPhotoSide, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull())
        return {{}, reader.errorString()};
    // Scaling at decode time is not offered by every format; finish here.
    if (img.width() > kMaxPhotoSide || img.height() > kMaxPhotoSide)
        img = img.scaled(kMaxPhotoSide, kMaxPhotoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bmp = imageToBmp(img);
    if (bmp.isEmpty())
        return {{}, QStringLiteral("the picture cannot be stored as a bitmap")};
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
