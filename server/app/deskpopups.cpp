#include "deskpopups.h"

#include "common/tipwindow/tipwindow.h"

namespace bv::app {

DeskPopups::DeskPopups(QObject *owner)
    : m_tip(new bv::TTipWindow(owner))
{
    m_tip->setObjectName(QStringLiteral("tpwTip"));
    m_tip->applyMainWindowValues();
}

void DeskPopups::show(bv::net::TipKind kind, const QString &id, const QString &title, const QString &text)
{
    m_tip->showTaggedTip(title, text, QVariant::fromValue(AnnouncedRecord{kind, id}));
}

void DeskPopups::renumber(const QString &provisionalId, const QString &id)
{
    for (bv::TfrmTip *tip : m_tip->openTips()) {
        const QVariant tag = tip->tag();
        if (tag.metaType() != QMetaType::fromType<AnnouncedRecord>())
            continue;
        const AnnouncedRecord r = tag.value<AnnouncedRecord>();
        if (r.id == provisionalId)
            tip->setTag(QVariant::fromValue(AnnouncedRecord{r.kind, id}));
    }
}

std::optional<AnnouncedRecord> DeskPopups::clicked() const
{
    const QVariant tag = m_tip->ClickedTag();
    if (tag.metaType() != QMetaType::fromType<AnnouncedRecord>())
        return std::nullopt;
    return tag.value<AnnouncedRecord>();
}

} // namespace bv::app
