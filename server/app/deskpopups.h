#pragma once
// The desk's pop-up notices of client events. Each pop-up carries what it
// announces, its kind and its record (CID of a call, SID of an order, or a
// provisional id while the record waits for the database), so that a click
// can lead to the page and the record without reading the title.

#include "common/tipwindow/tipwindow.h"
#include "server/desk/core/deskview.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace bv::server::app {

struct AnnouncedRecord {
    bv::server::desk::TipKind kind = bv::server::desk::TipKind::OnLine;
    QString id;
};

class DeskPopups {
public:
    // The tip window "tpwTip", owned by `owner`, with the main windows' values.
    explicit DeskPopups(QObject *owner);

    bv::common::TipWindow *tipWindow() const { return m_tip; }

    // Calls and orders always get a pop-up of their own. Machines coming on
    // and going off line do only while at least two slots are left on the
    // screen; the rest are counted in one notice in the last slot
    // ("另有 N 台机器上线"), so a room booting at once stays readable.
    void show(bv::server::desk::TipKind kind, const QString &id, const QString &title, const QString &text);
    // The folding notice while it is open, else null.
    bv::common::TipPopup *foldNotice() const { return m_fold.data(); }
    // Pop-ups still open for a record that waited lead to its number now.
    void renumber(const QString &provisionalId, const QString &id);
    // What the pop-up last clicked announced; nothing for a pop-up shown
    // without a kind.
    std::optional<AnnouncedRecord> clicked() const;

private:
    QString foldText() const;

    bv::common::TipWindow *m_tip;
    QPointer<bv::common::TipPopup> m_fold;
    int m_foldedOn = 0;
    int m_foldedOff = 0;
};

} // namespace bv::server::app

Q_DECLARE_METATYPE(bv::server::app::AnnouncedRecord)
