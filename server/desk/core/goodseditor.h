#pragma once
// The rules of the goods window over the Goods data set: adding, editing,
// deleting, saving and cancelling a goods, the category filter, the photo,
// and the check before the window closes. The goods being added or edited
// is a draft until it is saved through the Goods table class; the window
// binds its controls to setField() and value().

#include "server/data/goodstable.h"
#include "server/data/rowdraft.h"
#include "server/desk/core/goodsphoto.h"

#include <QString>
#include <QStringList>

namespace bv::server::data { class DataSet; class GoodsTable; }

namespace bv::server::desk {

class GoodsEditor {
public:
    // The six categories, in the order used everywhere; the clients offer
    // exactly these, so a goods can only be filed under one of them.
    static QStringList categories();
    // Units offered in the unit list; any other text may be typed.
    static QStringList units();
    // Caption of the radio button that shows every goods.
    static QString allCaption();

    // goods: the Goods data set; table: the desk's writer of the Goods table.
    GoodsEditor(bv::server::data::DataSet &goods, bv::server::data::GoodsTable &table);
    bv::server::data::DataSet &dataSet() const { return m_goods; }
    // The goods being added or edited (for the grid's pending row).
    const bv::server::data::RowDraft &draft() const { return m_draft; }

    // ---- the category filter: allCaption() (or "") switches it off. A
    // goods being added or edited is stored first when something was
    // changed, else dropped.
    void setCategory(const QString &category);
    QString category() const { return m_category; }

    // ---- which commands are available now
    bool isOpen() const;
    bool editing() const;     // a goods is being added or edited
    bool canAdd() const;      // open and writable (also while editing)
    bool canEdit() const;     // open, writable, not editing
    bool canDelete() const;   // open, writable, the filtered list not empty
    bool canSelect() const;   // the filtered list not empty

    // ---- commands; database errors are thrown (DbError), nothing after
    // the failing step happens.
    // A pending edit that changed something is stored first, else dropped;
    // the new goods gets the next "G" number (kept even if cancelled) and
    // is not hidden.
    void actAdd();
    void actEdit();
    // Asks "是否确认删除数据？"; true when the goods was deleted.
    bool actDelete();
    void actCancel();
    // Stores the goods. A price that is not a number of yuan is refused
    // (InputRefused, priceProblem()'s text) and the editor stays open.
    void actSave();

    // A field of the goods being added or edited (GTYPE, GNAME, GUNIT,
    // GHIDE, ...); nothing while browsing. Throws DbError for a value that
    // does not fit the field.
    void setField(const QString &field, const QVariant &value);
    // A field of the goods being added or edited, else of the current goods.
    QVariant value(const QString &field) const;

    // The text typed into the price box; applied when the goods is stored.
    // Empty text stores no price.
    void setPriceText(const QString &text);
    // What is wrong with a typed price, in the desk's words; empty when it
    // is a number of yuan, not negative, with at most four decimals (or
    // blank: no price).
    static QString priceProblem(const QString &text);
    // The text the price box shows for the current goods.
    QString priceText() const;

    // The stock (GSTOCK) and low-stock level (GLOWSTOCK) boxes: a whole
    // number from 0 to 999999, or blank (no stock counted, no warning).
    // Returns what is wrong, in the desk's words, and changes nothing
    // then; empty when the value is in the goods being edited.
    QString setCountText(const QString &field, const QString &text);
    static QString countText(const QVariant &value);
    // "补货": adds to the current goods' stock (a goods that counted none
    // starts counting), which puts it on sale again. Nothing while a
    // goods is being edited or none is selected, or for a quantity under
    // 1. Returns the stock afterwards. Throws DbError.
    std::optional<bv::server::data::GoodsTable::Stock> refill(qint64 quantity);
    bool canRefill() const;

    // Reads a photo file (any picture format Qt reads, by its content) into
    // the goods being edited. On failure returns the reason, in Chinese,
    // and the photo stays as it was.
    QString loadPhoto(const QString &path);

    // Asked before the window closes. True: close. While a goods is being
    // added or edited asks "数据尚未保存，是否保存数据？" (Yes / No / Cancel):
    // Yes saves (a failed save shows its error and keeps the window open),
    // No drops the changes, Cancel keeps the window open.
    bool closeQuery();

private:
    void applyPendingPrice();
    // Stores the draft through the table class and ends it; a new goods
    // becomes the current row.
    void store();
    // What leaving a goods does: store it when something was changed, else
    // drop it.
    void storeOrDrop();

    bv::server::data::DataSet &m_goods;
    bv::server::data::GoodsTable &m_table;
    bv::server::data::RowDraft m_draft;
    QString m_category;
    QString m_priceText;
    bool m_priceTyped = false;
};

} // namespace bv::server::desk
