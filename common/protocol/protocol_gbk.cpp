// GBK at the boundary through Qt's codecs (ICU's GBK in Debian's Qt).
// Windows builds use the system's code page 936 instead: protocol_gbk_win.cpp.

#include "common/protocol/protocol.h"

namespace bv::common::proto {

// ---- GBK at the boundary ----------------------------------------------

const char *gbkCodecName()
{
    static const char *name = [] {
        if (QStringDecoder("GBK").isValid())
            return "GBK";
        return "GB18030";
    }();
    return name;
}

QByteArray toGbk(const QString &text)
{
    QStringEncoder enc(gbkCodecName());
    return enc.encode(text);
}

QString fromGbk(const QByteArray &bytes)
{
    // A lead byte cut off at the end must show as U+FFFD, not vanish: an LF
    // after it ends any open sequence (it is never a trail byte), and the
    // decoder never swallows an ASCII byte, so it is cut off again after.
    QStringDecoder dec(gbkCodecName());
    QString s = dec.decode(bytes + '\n');
    if (s.endsWith(u'\n'))
        s.chop(1);
    return s;
}

GbkStreamDecoder::GbkStreamDecoder() : m_dec(gbkCodecName()) {}

QString GbkStreamDecoder::decode(const QByteArray &chunk)
{
    return m_dec.decode(chunk);
}

} // namespace bv::common::proto
