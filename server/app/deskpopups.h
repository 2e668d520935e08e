#pragma once
// The desk's pop-up notices of client events. Each pop-up carries what it
// announces, its kind and its record (CID of a call, SID of an order, or a
// provisional id while the record waits for the database), so that a click
// can lead to the page and the record without reading the title.

#include "server/net/deskview.h"

#include <QObject>
#include <QString>

#include <optional>

namespace bv { class TTipWindow; }

namespace bv::app {

struct AnnouncedRecord {
    bv::net::TipKind kind = bv::net::TipKind::OnLine;
    QString id;
};

class DeskPopups {
public:
    // The tip window "tpwTip", owned by `owner`, with the main windows' values.
    explicit DeskPopups(QObject *owner);

    bv::TTipWindow *tipWindow() const { return m_tip; }

    void show(bv::net::TipKind kind, const QString &id, const QString &title, const QString &text);
    // Pop-ups still open for a record that waited lead to its number now.
    void renumber(const QString &provisionalId, const QString &id);
    // What the pop-up last clicked announced; nothing for a pop-up shown
    // without a kind.
    std::optional<AnnouncedRecord> clicked() const;

private:
    bv::TTipWindow *m_tip;
};

} // namespace bv::app

Q_DECLARE_METATYPE(bv::app::AnnouncedRecord)
