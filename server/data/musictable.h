#pragma once
// The Music table: the playlist, numbered "M…", in the order the files
// were added.

#include "server/data/storedtable.h"

namespace bv::server::data {

class MusicTable : public StoredTable {
    Q_OBJECT
public:
    explicit MusicTable(Database &db, QObject *parent = nullptr);

    // Adds a file with its tag texts. Returns its rowid.
    qint64 add(const QString &mid, const QString &title, const QString &artist, const QString &album,
               const QString &file);
    // True when the file (its full path) is listed already.
    bool contains(const QString &file) const;
    // Removes the entry with this number, wherever it is listed.
    void removeEntry(const QString &mid);
};

} // namespace bv::server::data
