#pragma once
// What the protocol suites share.

#include <QByteArray>

namespace bv::common::proto::test {

// Every byte value once, in order.
inline QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

} // namespace bv::common::proto::test
