#pragma once
// Chinese text as it travels: GBK bytes, converted at the boundary as the
// two programs do.

#include "common/protocol/protocol.h"

namespace bv::test {

// The GBK bytes of a text written in UTF-8 in the source.
inline QByteArray gbk(const char *utf8)
{
    return bv::common::proto::toGbk(QString::fromUtf8(utf8));
}

} // namespace bv::test
