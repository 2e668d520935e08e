#pragma once
// Files as tests write and read them.

#include <QByteArray>
#include <QString>

namespace bv::test {

// Writes the whole file, making the folders above it first; false when any
// of that failed or not every byte was written.
[[nodiscard]] bool writeFile(const QString &path, const QByteArray &bytes);

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace bv::test
