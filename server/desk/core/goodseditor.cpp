/*
 * Edits goods through a draft, so that nothing reaches the goods table until it is stored. Fields,
 * counts and photos go into m_draft as they are entered, while the price stays as typed text until
 * applyPendingPrice() checks and converts it. Code that stores therefore applies the price first
 * and then calls store(), which adds or changes the row and ends the draft. Starting a new goods
 * or switching category does the same with an edit under way, so a refused price stops those too.
 */
#include "server/desk/core/goodseditor.h"

#include "common/ui/messages.h"
#include "server/data/dataset.h"
#include "server/data/goodstable.h"
#include "server/desk/core/deskcore.h"
#include "server/export/gridexport.h"

#include <QRegularExpression>

namespace bv::server::desk {

using namespace bv::server::exporting;

using bv::server::data::DbError;
using bv::server::data::Money;

QStringList GoodsEditor::categories()
{
    return {QStringLiteral("饮料"), QStringLiteral("副食"), QStringLiteral("香烟"),
            QStringLiteral("点卡"), QStringLiteral("快餐"), QStringLiteral("其它")};
}

QStringList GoodsEditor::units()
{
    return {QStringLiteral("个"), QStringLiteral("瓶"), QStringLiteral("张"),
            QStringLiteral("包"), QStringLiteral("份"), QStringLiteral("桶")};
}

QString GoodsEditor::allCaption() { return QStringLiteral("全部商品"); }

GoodsEditor::GoodsEditor(bv::server::data::DataSet &goods, bv::server::data::GoodsTable &table)
    : m_goods(goods), m_table(table), m_draft(goods)
{
}

void GoodsEditor::setCategory(const QString &category)
{
    // May throw InputRefused; the filter and the draft are then still as they were, and the
    // operator can correct the price.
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

bool GoodsEditor::isOpen() const { return m_goods.isOpen(); }

bool GoodsEditor::editing() const
{
    return m_draft.isActive();
}

bool GoodsEditor::canAdd() const { return isOpen(); }
bool GoodsEditor::canEdit() const { return canAdd() && !editing(); }
bool GoodsEditor::canDelete() const { return canAdd() && !m_goods.isEmpty(); }
bool GoodsEditor::canSelect() const { return hasRows(m_goods); }

void GoodsEditor::actAdd()
{
    applyPendingPrice();
    storeOrDrop();
    m_draft.startAdding();
    // Price text left over from before would otherwise be applied to the new goods.
    m_priceTyped = false;
    m_priceText.clear();
    m_draft.setValue(QStringLiteral("GID"), m_goods.database().newId(QStringLiteral("G")));
    m_draft.setValue(QStringLiteral("GHIDE"), false);
}

void GoodsEditor::actEdit()
{
    if (!canEdit())
        return;
    m_draft.startChanging();
    m_priceTyped = false;
    m_priceText.clear();
}

bool GoodsEditor::actDelete()
{
    if (!canDelete())
        return false;
    if (!bv::common::ui::messages().question(QStringLiteral("是否确认删除数据？")))
        return false;
    // A goods being added is only dropped; one being edited is deleted.
    const bool adding = m_draft.isAdding();
    // adding is read before this line because clear() ends the draft, and isAdding() with it.
    m_draft.clear();
    if (!adding)
        m_table.remove(m_goods.currentRowid());
    return true;
}

void GoodsEditor::actCancel()
{
    m_priceTyped = false;
    m_priceText.clear();
    m_draft.clear();
}

void GoodsEditor::actSave()
{
    if (!editing())
        return;
    applyPendingPrice();
    store();
}

void GoodsEditor::store()
{
    if (m_draft.isAdding()) {
        // A write that throws leaves the draft as it is, since clear() comes after it; the rowid
        // is kept to find the new row.
        const qint64 rowid = m_table.add(m_draft.changes());
        m_draft.clear();
        // The new goods becomes the current one, when its category is shown.
        m_goods.moveToRecord(rowid);
    } else if (m_draft.isChanging()) {
        m_table.change(m_draft.rowid(), m_draft.changes());
        m_draft.clear();
    }
}

void GoodsEditor::storeOrDrop()
{
    // An untouched draft is dropped, so switching away from it writes no row.
    if (m_draft.isModified())
        store();
    else
        m_draft.clear();
}

void GoodsEditor::setField(const QString &field, const QVariant &value)
{
    if (editing())
        m_draft.setValue(field, value);
}

QVariant GoodsEditor::value(const QString &field) const
{
    // While a draft is open an empty list still gives values: the first goods may be being added.
    if (!m_goods.isOpen() || (!editing() && m_goods.isEmpty()))
        return {};
    return m_draft.value(field);
}

void GoodsEditor::setPriceText(const QString &text)
{
    m_priceText = text;
    m_priceTyped = true;
}

QString GoodsEditor::priceText() const
{
    // Shows the text as typed, even one that will be refused, until it is applied or dropped.
    if (m_priceTyped)
        return m_priceText;
    return displayText(value(QStringLiteral("GPRICE")));
}

void GoodsEditor::applyPendingPrice()
{
    if (!m_priceTyped || !editing())
        return;
    // An accepted text is empty or parses, which the *Money::parse(t) below relies on. A refused
    // one leaves m_priceTyped set, so it stays on show.
    const QString problem = priceProblem(m_priceText);
    if (!problem.isEmpty())
        throw InputRefused(problem);
    const QString t = m_priceText.trimmed();
    if (t.isEmpty())
        m_draft.setValue(QStringLiteral("GPRICE"), QVariant());
    else
        m_draft.setValue(QStringLiteral("GPRICE"), QVariant::fromValue(*Money::parse(t)));
    m_priceTyped = false;
}

QString GoodsEditor::priceProblem(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // Takes 2, 2.5, 2., .5 and +3; refuses a lone dot, 1e3 and 1,5.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!number.match(t).hasMatch())
        return QStringLiteral("单价“%1”不是数字，请输入以元为单位的数字，例如 2.5").arg(t);
    const std::optional<Money> m = Money::parse(t);
    if (m && m->units < 0)
        return QStringLiteral("单价不能是负数");
    if (!m) {
        // Digits past the fourth place that are not zeros, or more yuan
        // than an amount can hold.
        const qsizetype dot = t.indexOf(u'.');
        // Counts the places after the dot: 1.23456 has 7 - 1 - 1 = 5, one too many. Without such a
        // tail the number is too large.
        if (dot >= 0 && t.size() - dot - 1 > 4)
            return QStringLiteral("单价最多有四位小数");
        return QStringLiteral("单价“%1”太大").arg(t);
    }
    return {};
}

QString GoodsEditor::setCountText(const QString &field, const QString &text)
{
    if (!editing())
        return {};
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        m_draft.setValue(field, QVariant());
        return {};
    }
    // No sign and at most six digits: 007 is stored as 7, while 1000000 is refused and the draft
    // keeps its former value.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
    if (!digits.match(t).hasMatch())
        return QStringLiteral("“%1”不是 0 到 999999 之间的整数").arg(t);
    m_draft.setValue(field, QVariant::fromValue<qint64>(t.toLongLong()));
    return {};
}

QString GoodsEditor::countText(const QVariant &value)
{
    // A null count shows as empty text, which keeps it apart from a real 0.
    return value.isNull() ? QString() : QString::number(value.toLongLong());
}

bool GoodsEditor::canRefill() const
{
    // Not while a draft is open: a refill goes to the table directly, past the draft.
    return isOpen() && !editing() && !m_goods.isEmpty();
}

std::optional<bv::server::data::GoodsTable::Stock> GoodsEditor::refill(qint64 quantity)
{
    if (!canRefill() || quantity < 1)
        return std::nullopt;
    return m_table.refill(m_goods.value(QStringLiteral("GID")).toString(), quantity);
}

QString GoodsEditor::loadPhoto(const QString &path)
{
    if (!editing())
        return QStringLiteral("请先添加或编辑商品，再选择图片");
    const PhotoResult r = loadPhotoFile(path);
    // Without picture data the draft keeps the photo it had.
    if (r.bmp.isEmpty())
        return r.error;
    m_draft.setValue(QStringLiteral("GPHOTO"), r.bmp);
    return {};
}

bool GoodsEditor::closeQuery()
{
    if (!editing())
        return true;
    switch (bv::common::ui::messages().questionCancel(QStringLiteral("数据尚未保存，是否保存数据？"))) {
    case bv::common::ui::Answer::Cancel:
        return false;
    case bv::common::ui::Answer::Yes:
        // guarded() returns false when the save was refused or failed, so closing is held back and
        // the draft stays open.
        return guarded([this] { actSave(); });
    case bv::common::ui::Answer::No:
        actCancel();
        return true;
    }
    return false;
}

} // namespace bv::server::desk
