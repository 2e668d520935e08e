/*
 * Wraps one byte stream in a compound file, the container format of the older Office documents.
 * The layout is worked out first and then written front to back without seeking: header, stream,
 * directory, FAT, DIFAT. Sector numbers count from the end of the header, so the stream starts at
 * sector 0, and the order of the writes must match the numbers computed beforehand. A failed write
 * ends the work with false and leaves what was already written on the device.
 */
#include "server/export/compoundfilewriter.h"

#include <QBuffer>
#include <QtEndian>
#include <algorithm>

namespace bv::server::exporting {

namespace {

constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
// Same bits as kFreeSect, but used for directory links rather than FAT entries.
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr int kIdsPerSector = CompoundFileWriter::kSectorSize / 4;   // 128
// The list starts at 0x4C (76) in the header, and 76 + 109 * 4 = 512 fills it exactly.
constexpr int kHeaderDifat = 109;

// Both overwrite bytes in place without a bounds check, so the array must already reach past the
// written value.
void put16(QByteArray &b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void put32(QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }

void append32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

// Builds one 128-byte entry. Type 5 is the root, 2 a stream and 0 an unused slot, which keeps its
// name, start and size at zero.
QByteArray directoryEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e(128, '\0');
    if (type != 0) {
        const QString n = name.left(31);
        for (int i = 0; i < n.size(); ++i)
            put16(e, i * 2, n.at(i).unicode());
        // The length is in bytes and counts the closing zero: "Root Entry" gives (10 + 1) * 2 =
        // 22. Cutting names to 31 characters leaves room for that zero in the 64-byte field.
        put16(e, 64, quint16((n.size() + 1) * 2));
        e[66] = char(type);
        e[67] = 1; // black: a tree of one node per level is trivially red-black
    }
    put32(e, 68, kNoStream); // left sibling
    put32(e, 72, kNoStream); // right sibling
    put32(e, 76, child);
    put32(e, 116, type != 0 ? start : 0);
    put32(e, 120, type != 0 ? size : 0);
    return e;
}

bool writeAll(QIODevice &dev, const QByteArray &bytes)
{
    return dev.write(bytes) == bytes.size();
}

} // namespace

bool CompoundFileWriter::write(QIODevice &dev, const QString &streamName, const QByteArray &stream)
{
    // A stream below the minimum would belong in the mini FAT, which is not written here. Short
    // streams are therefore padded up to the minimum, and the directory records the padded size.
    const qint64 streamSize = std::max<qint64>(stream.size(), kMinStreamSize);
    const quint32 streamSectors = quint32((streamSize + kSectorSize - 1) / kSectorSize);

    // FAT and DIFAT sectors describe themselves too, so size them until stable.
    quint32 fatSectors = 1, difatSectors = 0;
    for (;;) {
        // The 1 is the directory sector. With 127 stream sectors the first pass counts 129, which
        // needs 2 FAT sectors; the second counts 130, still 2, and the loop ends.
        const quint64 total = quint64(streamSectors) + 1 + fatSectors + difatSectors;
        const quint32 f = quint32((total + kIdsPerSector - 1) / kIdsPerSector);
        // 109 FAT sectors fit in the header. The 110th brings the first DIFAT sector, which lasts
        // up to 236; the 237th brings a second.
        const quint32 d = f > kHeaderDifat ? (f - kHeaderDifat + (kIdsPerSector - 2)) / (kIdsPerSector - 1) : 0;
        if (f == fatSectors && d == difatSectors)
            break;
        fatSectors = f;
        difatSectors = d;
    }
    const quint32 dirSector = streamSectors;
    const quint32 firstFat = dirSector + 1;
    const quint32 firstDifat = firstFat + fatSectors;

    // Header.
    QByteArray header(kSectorSize, '\0');
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(sig, sig + 8, header.data());
    put16(header, 0x18, 0x003E);   // minor version
    put16(header, 0x1A, 0x0003);   // major version 3
    put16(header, 0x1C, 0xFFFE);   // little-endian
    put16(header, 0x1E, 9);        // 512-byte sectors
    put16(header, 0x20, 6);        // 64-byte mini sectors
    put32(header, 0x2C, fatSectors);
    put32(header, 0x30, dirSector);
    put32(header, 0x38, kMinStreamSize);
    put32(header, 0x3C, kEndOfChain); // no mini FAT
    put32(header, 0x40, 0);
    put32(header, 0x44, difatSectors ? firstDifat : kEndOfChain);
    put32(header, 0x48, difatSectors);
    for (int i = 0; i < kHeaderDifat; ++i)
        put32(header, 0x4C + i * 4, quint32(i) < fatSectors ? firstFat + quint32(i) : kFreeSect);
    if (!writeAll(dev, header))
        return false;

    // The stream, padded to whole sectors.
    if (!writeAll(dev, stream))
        return false;
    // Covers both the rounding to whole sectors and the rise to the minimum. Above the minimum,
    // 10000 bytes take 20 sectors or 10240 bytes, so 240 zeros follow.
    const qint64 pad = qint64(streamSectors) * kSectorSize - stream.size();
    if (pad > 0 && !writeAll(dev, QByteArray(pad, '\0')))
        return false;

    // Directory: root, the stream, two unused entries.
    QByteArray dir;
    // Child 1 is the index of the stream's entry, so that entry must come second. Four entries of
    // 128 bytes fill the one directory sector.
    dir += directoryEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    dir += directoryEntry(streamName, 2, kNoStream, 0, quint32(streamSize));
    dir += directoryEntry({}, 0, kNoStream, 0, 0);
    dir += directoryEntry({}, 0, kNoStream, 0, 0);
    if (!writeAll(dev, dir))
        return false;

    // FAT, written one sector at a time so a large file needs no big buffer.
    const quint64 fatEntries = quint64(fatSectors) * kIdsPerSector;
    QByteArray sector;
    sector.reserve(kSectorSize);
    for (quint64 i = 0; i < fatEntries; ++i) {
        quint32 v = kFreeSect;
        // Each stream sector points to the next. With 8 stream sectors, entries 0 to 6 hold 1 to
        // 7, entry 7 ends the chain, 8 is the directory, 9 the FAT itself, and the rest stay free.
        if (i < streamSectors)
            v = (i + 1 < streamSectors) ? quint32(i + 1) : kEndOfChain;
        else if (i == dirSector)
            v = kEndOfChain;
        else if (i >= firstFat && i < firstFat + fatSectors)
            v = kFatSect;
        else if (i >= firstDifat && i < firstDifat + difatSectors)
            v = kDifSect;
        append32(sector, v);
        // The entry count is a multiple of 128, so the last sector is also written here and
        // nothing is left over after the loop.
        if (sector.size() == kSectorSize) {
            if (!writeAll(dev, sector))
                return false;
            sector.clear();
        }
    }

    // DIFAT: the FAT sectors beyond the header's 109, 127 per sector plus a link.
    quint32 nextFat = kHeaderDifat;
    for (quint32 d = 0; d < difatSectors; ++d) {
        sector.clear();
        for (int k = 0; k < kIdsPerSector - 1; ++k) {
            // nextFat runs on across the DIFAT sectors; slots past the last FAT sector are marked
            // free.
            append32(sector, nextFat < fatSectors ? firstFat + nextFat : kFreeSect);
            ++nextFat;
        }
        append32(sector, d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
        if (!writeAll(dev, sector))
            return false;
    }
    return true;
}

// Runs write into a memory buffer, so the whole file is held in memory beside the stream.
QByteArray CompoundFileWriter::build(const QString &streamName, const QByteArray &stream)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    write(buf, streamName, stream);
    return out;
}

} // namespace bv::server::exporting
