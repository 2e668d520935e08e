#pragma once
// Writes an OLE2 compound file (version 3, 512-byte sectors) holding one
// stream under the root storage: the container of an Excel 97-2003 .xls.
//
// The stream is padded to at least 4096 bytes so that it lives in regular
// sectors and no mini stream is needed; readers stop at the last EOF record
// of the workbook, so the padding is never read as data. Files larger than
// the 109 FAT sectors the header can list get DIFAT sectors.

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace bv::server::exporting {

class CompoundFileWriter {
public:
    static constexpr int kSectorSize = 512;
    static constexpr int kMinStreamSize = 4096;

    // Writes the whole container to dev. The stream name is at most 31
    // UTF-16 characters. Returns false when the device refuses a write.
    static bool write(QIODevice &dev, const QString &streamName, const QByteArray &stream);
    // Convenience for tests and small files.
    static QByteArray build(const QString &streamName, const QByteArray &stream);
};

} // namespace bv::server::exporting
