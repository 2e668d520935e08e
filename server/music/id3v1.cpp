#include "server/music/id3v1.h"

#include "common/protocol/protocol.h"

#include <QFile>

namespace bv::server::music {

namespace {
constexpr qint64 kBlockSize = 128;

QString field(const QByteArray &block, int from)
{
    QByteArray bytes = block.mid(from, 30);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bv::common::proto::fromGbk(bytes);
}
} // namespace

Id3v1 parseId3v1(const QByteArray &block)
{
    if (block.size() != kBlockSize || !block.startsWith("TAG"))
        return {};
    return {field(block, 3), field(block, 33), field(block, 63)};
}

Id3v1 readId3v1(const QString &path)
{
    QFile file(path);
    // QFile opens without denying others (the desk may add a file another
    // program is still writing).
    if (!file.open(QIODevice::ReadOnly) || file.size() < kBlockSize)
        return {};
    if (!file.seek(file.size() - kBlockSize))
        return {};
    return parseId3v1(file.read(kBlockSize));
}

} // namespace bv::server::music
