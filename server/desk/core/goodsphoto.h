#pragma once
// Goods photos: stored in GPHOTO as a Windows bitmap in the BMP file layout,
// uncompressed, which is what the clients read. A JPEG chosen as a photo is
// decoded and stored as a bitmap.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace bv::server::desk {

// Photos are kept at most this many pixels wide and high (scaled down with
// their proportions kept, never enlarged): the desk and the clients show
// them in boxes of about 150 pixels, and a camera picture stored as a
// bitmap would run to tens of megabytes on every client request.
constexpr int kMaxPhotoSide = 640;

struct PhotoResult {
    QByteArray bmp;  // the BMP file bytes; empty on error
    QString error;   // why the file could not be used
};

// True when the file's extension, in any case, is ".jpg" or ".jpeg": such a
// file is decoded as JPEG, every other one as a Windows bitmap.
bool isJpegName(const QString &path);
// Reads the chosen file by the rule above and gives the bytes to store.
PhotoResult loadPhotoFile(const QString &path);
// The bitmap bytes of an image as stored (24 bits, uncompressed).
QByteArray imageToBmp(const QImage &image);
// The picture of a stored GPHOTO value; a null image for empty or invalid
// data. An 8-byte header (count 1, type 0x0100, size of the rest) before
// the bitmap is skipped.
QImage storedPhotoImage(const QByteArray &stored);

} // namespace bv::server::desk
