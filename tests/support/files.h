#pragma once
// Files as tests write and read them.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bv::test {

// Writes the whole file, making the folders above it first; false when any
// of that failed or not every byte was written.
[[nodiscard]] bool writeFile(const QString &path, const QByteArray &bytes);

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

// The file's lines of UTF-8 text, empty ones left out (the message boxes'
// echo file: one line a box); none when it cannot be read.
QStringList readLines(const QString &path);

} // namespace bv::test
