#pragma once
// Title, artist and album out of the ID3v1 block at the end of an MP3 file:
// the last 128 bytes, starting with "TAG"; title at bytes 3-32, artist
// 33-62, album 63-92, each ending before its first zero byte, GBK text,
// trailing blanks kept.

#include <QByteArray>
#include <QString>

namespace bv::server::music {

struct Id3v1 {
    QString title;
    QString artist;
    QString album;
    bool operator==(const Id3v1 &) const = default;
};

// From the 128 bytes of the block; anything that is not a block (wrong size,
// no "TAG") gives empty fields.
Id3v1 parseId3v1(const QByteArray &block);
// From a file: its last 128 bytes, read while others may read and write it.
// A file shorter than 128 bytes, or one that cannot be read, gives empty
// fields.
Id3v1 readId3v1(const QString &path);

} // namespace bv::server::music
