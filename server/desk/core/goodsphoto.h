#pragma once
// Goods photos: stored in GPHOTO as a Windows bitmap in the BMP file layout,
// uncompressed, which is what the customers' programs read. Any picture Qt
// reads (PNG, JPEG, BMP, GIF, WebP where the plug-in is present), told by
// its content rather than its name, is decoded, laid on white where it is
// transparent, scaled to the photo box and stored as such a bitmap.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace bv::server::desk {

// The desk's photo box and its frame. A photo is stored at most the size of
// the box's inside (scaled down with its proportions kept, never
// enlarged): the desk shows it as stored, the clients' smaller box scales
// it down, and a bitmap of that size stays under 70 KB on every client
// request.
constexpr QSize kPhotoBoxSize(152, 159);
constexpr int kPhotoBoxFrame = 1;
constexpr QSize kPhotoSize(kPhotoBoxSize.width() - 2 * kPhotoBoxFrame,
                           kPhotoBoxSize.height() - 2 * kPhotoBoxFrame);

struct PhotoResult {
    QByteArray bmp;  // the BMP file bytes; empty on error
    QString error;   // why the file could not be used, in the desk's words
};

// The file patterns of the picture formats this Qt reads, for the open
// dialog ("*.png", "*.jpg", ...), and their names for messages ("PNG、JPEG、…").
QStringList photoFilePatterns();
QString photoFormatNames();
// Reads the chosen file and gives the bytes to store, or a refusal.
PhotoResult loadPhotoFile(const QString &path);
// The image as it is stored: scaled into kPhotoSize, transparency on white.
QImage photoForStoring(const QImage &image);
// The bitmap bytes of an image as stored (24 bits, uncompressed).
QByteArray imageToBmp(const QImage &image);
// The picture of a stored GPHOTO value; a null image for empty or invalid
// data. An 8-byte header (count 1, type 0x0100, size of the rest) before
// the bitmap is skipped.
QImage storedPhotoImage(const QByteArray &stored);

} // namespace bv::server::desk
