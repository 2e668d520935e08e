#include "server/desk/core/goodseditor.h"

#include "common/ui/messages.h"
#include "server/data/dataset.h"
#include "server/data/goodstable.h"
#include "server/desk/core/deskcore.h"
#include "server/export/gridexport.h"

namespace bv::desk {

using bv::data::DbError;
using bv::data::Money;

QStringList TGoodsEditor::categories()
{
    return {QStringLiteral("饮料"), QStringLiteral("副食"), QStringLiteral("香烟"),
            QStringLiteral("点卡"), QStringLiteral("快餐"), QStringLiteral("其它")};
}

QStringList TGoodsEditor::units()
{
    return {QStringLiteral("个"), QStringLiteral("瓶"), QStringLiteral("张"),
            QStringLiteral("包"), QStringLiteral("份"), QStringLiteral("桶")};
}

QString TGoodsEditor::allCaption() { return QStringLiteral("全部商品"); }

TGoodsEditor::TGoodsEditor(bv::data::DataSet &goods, bv::data::GoodsTable &table)
    : m_goods(goods), m_table(table), m_draft(goods)
{
}

void TGoodsEditor::setCategory(const QString &category)
{
    applyPendingPrice();
    storeOrDrop();
    if (category.isEmpty() || category == allCaption()) {
        m_category.clear();
        m_goods.setFiltered(false);
        return;
    }
    m_category = category;
    m_goods.setFilter(QStringLiteral("GTYPE = ?"), {category});
    m_goods.setFiltered(true);
}

bool TGoodsEditor::isOpen() const { return m_goods.isOpen(); }

bool TGoodsEditor::editing() const
{
    return m_draft.isActive();
}

bool TGoodsEditor::canAdd() const { return isOpen(); }
bool TGoodsEditor::canEdit() const { return canAdd() && !editing(); }
bool TGoodsEditor::canDelete() const { return canAdd() && !m_goods.isEmpty(); }
bool TGoodsEditor::canSelect() const { return hasRows(m_goods); }

void TGoodsEditor::actAdd()
{
    applyPendingPrice();
    storeOrDrop();
    m_draft.startAdding();
    m_priceTyped = false;
    m_priceText.clear();
    m_draft.setValue(QStringLiteral("GID"), m_goods.database().NewID(QStringLiteral("G")));
    m_draft.setValue(QStringLiteral("GHIDE"), false);
}

void TGoodsEditor::actEdit()
{
    if (!canEdit())
        return;
    m_draft.startChanging();
    m_priceTyped = false;
    m_priceText.clear();
}

bool TGoodsEditor::actDelete()
{
    if (!canDelete())
        return false;
    if (!bv::ui::messages().question(QStringLiteral("是否确认删除数据？")))
        return false;
    // A goods being added is only dropped; one being edited is deleted.
    const bool adding = m_draft.isAdding();
    m_draft.clear();
    if (!adding)
        m_table.remove(m_goods.currentRowid());
    return true;
}

void TGoodsEditor::actCancel()
{
    m_priceTyped = false;
    m_priceText.clear();
    m_draft.clear();
}

void TGoodsEditor::actSave()
{
    if (!editing())
        return;
    applyPendingPrice();
    store();
}

void TGoodsEditor::store()
{
    if (m_draft.isAdding()) {
        const qint64 rowid = m_table.add(m_draft.changes());
        m_draft.clear();
        // The new goods becomes the current one, when its category is shown.
        m_goods.moveToRecord(rowid);
    } else if (m_draft.isChanging()) {
        m_table.change(m_draft.rowid(), m_draft.changes());
        m_draft.clear();
    }
}

void TGoodsEditor::storeOrDrop()
{
    if (m_draft.isModified())
        store();
    else
        m_draft.clear();
}

void TGoodsEditor::setField(const QString &field, const QVariant &value)
{
    if (editing())
        m_draft.setValue(field, value);
}

QVariant TGoodsEditor::value(const QString &field) const
{
    if (!m_goods.isOpen() || (!editing() && m_goods.isEmpty()))
        return {};
    return m_draft.value(field);
}

void TGoodsEditor::setPriceText(const QString &text)
{
    m_priceText = text;
    m_priceTyped = true;
}

QString TGoodsEditor::priceText() const
{
    if (m_priceTyped)
        return m_priceText;
    return displayText(value(QStringLiteral("GPRICE")));
}

void TGoodsEditor::applyPendingPrice()
{
    if (!m_priceTyped || !editing())
        return;
    const QString t = m_priceText.trimmed();
    if (t.isEmpty()) {
        m_draft.setValue(QStringLiteral("GPRICE"), QVariant());
    } else {
        const std::optional<Money> m = Money::parse(t);
        if (!m)
            throw DbError(QStringLiteral("“%1”不是有效的单价").arg(m_priceText).toStdString());
        m_draft.setValue(QStringLiteral("GPRICE"), QVariant::fromValue(*m));
    }
    m_priceTyped = false;
}

QString TGoodsEditor::loadPhoto(const QString &path)
{
    if (!editing())
        return QStringLiteral("no goods is being edited");
    const PhotoResult r = loadPhotoFile(path);
    if (r.bmp.isEmpty())
        return r.error.isEmpty() ? QStringLiteral("the picture cannot be read") : r.error;
    m_draft.setValue(QStringLiteral("GPHOTO"), r.bmp);
    return {};
}

bool TGoodsEditor::closeQuery()
{
    if (!editing())
        return true;
    switch (bv::ui::messages().questionCancel(QStringLiteral("数据尚未保存，是否保存数据？"))) {
    case bv::ui::Answer::Cancel:
        return false;
    case bv::ui::Answer::Yes:
        return guarded([this] { actSave(); });
    case bv::ui::Answer::No:
        actCancel();
        return true;
    }
    return false;
}

} // namespace bv::desk
