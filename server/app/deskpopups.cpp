/*
 * Turns desk events into pop-ups of one TipWindow, each tagged with an AnnouncedRecord that
 * clicked() later reads back. Machine events fold into a single counting notice when slots run
 * short, and renumber() rewrites the tags of open pop-ups once a waiting record has its number.
 */
#include "server/app/deskpopups.h"

#include "common/platform/platform.h"
#include "common/tipwindow/tipwindow.h"

#include <QStringList>

namespace bv::server::app {

DeskPopups::DeskPopups(QObject *owner)
    : m_tip(new bv::common::TipWindow(owner))
{
    m_tip->setObjectName(QStringLiteral("tpwTip"));
    m_tip->applyMainWindowValues();
    // A wave of machines leaving is followed by its pop-ups fading out, long
    // after the last client line: what their windows held goes back to the
    // system once the last has closed.
    QObject::connect(m_tip, &bv::common::TipWindow::allClosed, m_tip,
                     [] { bv::common::platform::trimWorkingSet(); }, Qt::QueuedConnection);
}

void DeskPopups::show(bv::server::desk::TipKind kind, const QString &id, const QString &title, const QString &text)
{
    const bool machine = kind == bv::server::desk::TipKind::OnLine || kind == bv::server::desk::TipKind::OffLine;
    // Once a fold notice is open, machine events keep going into it even if slots have become
    // free, so the count stays in one place. With one slot left, two machines coming on and one
    // leaving give one pop-up with two lines, 2 on and 1 off.
    if (machine && (m_fold || m_tip->slotsLeft() < 2)) {
        const bool fresh = !m_fold;
        if (fresh)
            m_foldedOn = m_foldedOff = 0;
        (kind == bv::server::desk::TipKind::OnLine ? m_foldedOn : m_foldedOff) += 1;
        if (fresh) {
            m_tip->showTaggedTip(kind == bv::server::desk::TipKind::OnLine ? QStringLiteral("上线通知")
                                                                  : QStringLiteral("下线通知"),
                                 foldText(), QVariant::fromValue(AnnouncedRecord{kind, QString()}));
            // The notice just shown is taken from the end of the open list. The QPointer turns
            // null when that pop-up is deleted, and the next fold then counts from zero.
            m_fold = m_tip->openTips().last();
        } else {
            // Only the text changes; title and tag stay those of the event that opened the notice.
            m_fold->setText(foldText());
        }
        return;
    }
    m_tip->showTaggedTip(title, text, QVariant::fromValue(AnnouncedRecord{kind, id}));
}

QString DeskPopups::foldText() const
{
    QStringList lines;
    if (m_foldedOn > 0)
        lines << QStringLiteral("另有 %1 台机器上线").arg(m_foldedOn);
    if (m_foldedOff > 0)
        lines << QStringLiteral("另有 %1 台机器下线").arg(m_foldedOff);
    return lines.join(QLatin1Char('\r'));
}

void DeskPopups::renumber(const QString &provisionalId, const QString &id)
{
    for (bv::common::TipPopup *tip : m_tip->openTips()) {
        const QVariant tag = tip->tag();
        // Tips shown without an AnnouncedRecord are left alone.
        if (tag.metaType() != QMetaType::fromType<AnnouncedRecord>())
            continue;
        const AnnouncedRecord r = tag.value<AnnouncedRecord>();
        if (r.id == provisionalId)
            tip->setTag(QVariant::fromValue(AnnouncedRecord{r.kind, id}));
    }
}

std::optional<AnnouncedRecord> DeskPopups::clicked() const
{
    const QVariant tag = m_tip->clickedTag();
    if (tag.metaType() != QMetaType::fromType<AnnouncedRecord>())
        return std::nullopt;
    return tag.value<AnnouncedRecord>();
}

} // namespace bv::server::app
