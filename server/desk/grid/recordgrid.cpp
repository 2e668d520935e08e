/*
 * Builds a read-only table widget with a row-number column and a one-row footer. The view does not
 * talk to the owner's model directly: an adapter model stands between them, and setModel() rebinds
 * that adapter instead of swapping the view's model. Changes in the source reach the footer as a
 * stale mark, and the totals are worked out when the footer is next painted or read. Horizontal
 * scrolling runs through two linked bars, and the footer takes its column positions from the
 * view's header so both stay aligned. Column settings are addressed by grid column and must come
 * after setModel(), which drops the earlier ones.
 */
#include "server/desk/grid/recordgrid.h"
#include "server/desk/grid/recordgridmodel.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace bv::server::desk {

namespace {

// Shared by the column titles and the footer, so both rows of captions look alike. The footer also
// derives its fixed height from this font's metrics.
QFont gridTitleFont()
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    return f;
}

constexpr int kNumberWidth = 30;
constexpr int kIndicatorWidth = 12;

} // namespace

// ------------------------------------------------------------------- view
class RecordGridView : public QTableView {
public:
    using QTableView::QTableView;
    // Both callbacks stay empty until the grid assigns them, so each is tested before it is
    // called.
    std::function<void()> geometryChanged;
    std::function<void()> viewportResized;

protected:
    bool viewportEvent(QEvent *e) override
    {
        // The base class handles the resize first, so the callback already finds the view settled
        // on its new viewport size.
        const bool r = QTableView::viewportEvent(e);
        if (e->type() == QEvent::Resize && viewportResized)
            viewportResized();
        return r;
    }

    void updateGeometries() override
    {
        QTableView::updateGeometries();
        if (geometryChanged)
            geometryChanged();
    }
};

// Paints the row number over what the style painted for the cell, so the
// selection highlight and row colours stay behind it.
class NumberDelegate : public QStyledItemDelegate {
public:
    NumberDelegate(const RecordGrid *grid, QObject *parent)
        : QStyledItemDelegate(parent), m_grid(grid) {}

    // The number cell has no display data in the model, so the base call paints just the
    // background and selection, and the number goes on top.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(p, option, index);
        const QString text = m_grid->numberText(index.row());
        if (text.isEmpty())
            return;
        // The view paints its other cells with the same painter, so pen, brush and font changes
        // must not leak out of this cell.
        p->save();
        p->setFont(option.font);
        p->setBrush(Qt::NoBrush);
        const bool selected = option.state & QStyle::State_Selected;
        // The Active colour group is used whatever the focus state, in line with the grid's
        // palette, which gives an unfocused selection the active colours.
        p->setPen(option.palette.color(QPalette::Active,
                                       selected ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    text);
        p->restore();
    }

private:
    const RecordGrid *m_grid;
};

// ----------------------------------------------------------------- footer
class RecordGridFooter : public QWidget {
public:
    // What one footer column shows. The kind decides which source counts: the count callback, the
    // sum callback or the fixed text.
    struct Cell {
        enum Kind { None, Count, Sum, Text } kind = None;
        std::function<qint64()> count;
        std::function<QString()> sum;
        Qt::Alignment alignment = Qt::AlignLeft;
        // Tells a chosen alignment from the default one, since AlignLeft may be either and a count
        // is otherwise right-aligned.
        bool alignmentSet = false;
        QString fixed; // Text
        // The result of the last recompute(), which is what gets painted. The fixed text is kept
        // apart from it because recompute() overwrites this field.
        QString text;
    };

    RecordGridFooter(RecordGrid *grid, QWidget *parent) : QWidget(parent), m_grid(grid)
    {
        setFont(gridTitleFont());
        setFixedHeight(fontMetrics().height() + 6);
    }

    // Replaces the cells with blank ones, dropping kinds, callbacks and alignments. Pointers
    // obtained from cell() earlier are invalid afterwards.
    void reset(int columns)
    {
        m_cells = QList<Cell>(columns);
        m_dirty = true;
        update();
    }
    void markDirty()
    {
        m_dirty = true;
        update();
    }
    // Gives null for a column outside the current layout, so the setters of the grid quietly
    // ignore such a column. The pointer holds until the next reset().
    Cell *cell(int c) { return (c >= 0 && c < m_cells.size()) ? &m_cells[c] : nullptr; }
    const Cell *cell(int c) const { return (c >= 0 && c < m_cells.size()) ? &m_cells[c] : nullptr; }

    // Const because reading the footer text may trigger it; the cells and the stale mark are
    // mutable for that reason.
    void recompute() const
    {
        // Cleared before the callbacks run, so a change they cause in the model marks the footer
        // stale again and is not lost.
        m_dirty = false;
        const auto *model = m_grid->m_model;
        for (int c = 0; c < m_cells.size(); ++c) {
            Cell &cell = m_cells[c];
            // Tested before the kind, so the caption wins over a text, count or sum set on the
            // number column.
            if (model->isNumberColumn(c))
                cell.text = m_caption;
            else if (cell.kind == Cell::Count || cell.kind == Cell::Sum)
                cell.text = total(cell);
            else if (cell.kind == Cell::Text)
                cell.text = cell.fixed;
            else
                cell.text.clear();
        }
    }

    // A total that cannot be worked out now (the database failed under
    // the list) is shown empty rather than wrong.
    QString total(const Cell &cell) const
    {
        // The exception is stopped here because this can run inside a paint event. The fault is
        // handed to the model, which keeps a run of failing repaints from flooding the log.
        try {
            if (cell.kind == Cell::Count)
                return QString::number(cell.count ? cell.count() : qint64(m_grid->m_model->rowCount()));
            return cell.sum ? cell.sum() : QString();
        } catch (const std::exception &e) {
            m_grid->m_model->fault(e);
            return {};
        }
    }

    // Brings a stale footer up to date first, so a caller gets current values even when nothing
    // has been painted since the change.
    QString text(int c) const
    {
        if (m_dirty)
            recompute();
        const Cell *x = cell(c);
        return x ? x->text : QString();
    }

    Qt::Alignment alignment(int c) const
    {
        const Cell *x = cell(c);
        if (!x)
            return Qt::AlignLeft;
        if (x->alignmentSet)
            return x->alignment;
        return x->kind == Cell::Count ? Qt::AlignRight : Qt::AlignLeft;
    }

    QString m_caption = QStringLiteral("共计");

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_dirty)
            recompute();
        QPainter p(this);
        const QPalette pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Button));
        const QTableView *v = m_grid->view();
        const QHeaderView *h = v->horizontalHeader();
        // The viewport starts to the right of the view's vertical header, while this widget starts
        // at the frame's edge. The offset puts the footer cells under their columns.
        const int x0 = v->viewport()->x();
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        // Columns scrolled partly out to the left would otherwise draw over the strip below the
        // vertical header.
        p.setClipRect(QRect(x0, 0, v->viewport()->width(), height()));
        for (int c = 0; c < m_cells.size(); ++c) {
            if (h->isSectionHidden(c))
                continue;
            // The header's viewport position already includes scrolling and moved sections. With
            // an offset of 12, a first column 80 wide covers pixels 12 to 91, and its divider is
            // drawn at 91.
            const int x = x0 + h->sectionViewportPosition(c);
            const int w = h->sectionSize(c);
            const QRect r(x, 0, w, height());
            p.setPen(pal.color(QPalette::Mid));
            p.drawLine(r.right(), 0, r.right(), height());
            if (m_cells[c].text.isEmpty())
                continue;
            p.setPen(pal.color(QPalette::ButtonText));
            p.drawText(r.adjusted(2, 0, -3, 0), alignment(c) | Qt::AlignVCenter | Qt::TextSingleLine,
                       m_cells[c].text);
        }
    }

private:
    RecordGrid *m_grid;
    mutable QList<Cell> m_cells;
    mutable bool m_dirty = true;
};

// ------------------------------------------------------------------- grid
RecordGrid::RecordGrid(QWidget *parent)
    : QWidget(parent)
{
    auto *frame = new QFrame(this);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    m_model = new RecordGridModel(this);
    m_view = new RecordGridView(frame);
    m_view->setFrameShape(QFrame::NoFrame);
    // The view keeps this adapter for life; setModel() of the grid changes the source behind it.
    // The selection model therefore stays the same and connections to it remain valid.
    m_view->setModel(m_model);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setShowGrid(true);
    m_view->setWordWrap(false);
    // Hiding the view's bar does not stop it working: its range and value still govern scrolling,
    // and m_hbar mirrors them.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setItemDelegate(new QStyledItemDelegate(m_view));

    QHeaderView *hh = m_view->horizontalHeader();
    hh->setFont(gridTitleFont());
    hh->setDefaultAlignment(Qt::AlignCenter);
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setHighlightSections(false);
    hh->setSectionsClickable(false);
    QHeaderView *vh = m_view->verticalHeader();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    // Row height follows the grid's font as it is at construction, with 6 pixels to spare, and
    // does not adapt to the content.
    vh->setDefaultSectionSize(fontMetrics().height() + 6);
    vh->setFixedWidth(kIndicatorWidth);
    vh->setHighlightSections(true);

    // The selection stays visible when the grid loses focus.
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    m_view->setPalette(pal);

    m_footer = new RecordGridFooter(this, frame);
    // The view's own horizontal bar would sit between rows and footer;
    // this one sits under the footer and drives the view's.
    m_hbar = new QScrollBar(Qt::Horizontal, frame);
    m_hbar->hide();

    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(0, 0, 0, 0);   // the frame keeps its border outside the contents
    inner->setSpacing(0);
    inner->addWidget(m_view, 1);
    inner->addWidget(m_footer);
    inner->addWidget(m_hbar);

    QScrollBar *own = m_view->horizontalScrollBar();
    connect(own, &QScrollBar::rangeChanged, this, [this] { syncScrollBar(); });
    // The two bars set each other. This ends by itself, because a scroll bar emits valueChanged
    // only when its value really changes.
    connect(own, &QScrollBar::valueChanged, this, [this](int v) {
        m_hbar->setValue(v);
        m_footer->update();
    });
    connect(m_hbar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    connect(hh, &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
    connect(hh, &QHeaderView::sectionMoved, m_footer, qOverload<>(&QWidget::update));
    // The view recalculates its geometry when headers or scroll bars change, which may shift the
    // viewport the footer aligns to.
    m_view->geometryChanged = [this] { m_footer->update(); };
    m_view->viewportResized = [this] { layoutGivingColumn(); };
    // The giving column's own resizes are left out, so layoutGivingColumn() does not answer the
    // change it has just made.
    connect(hh, &QHeaderView::sectionResized, this, [this](int section) {
        if (section != m_giving)
            layoutGivingColumn();
    });

    m_model->changed = [this] { m_footer->markDirty(); };
    // The header flips its own indicator on a click; the owner sets the
    // one that holds (setSortIndicator) when it has ordered its rows.
    connect(hh, &QHeaderView::sectionClicked, this, [this](int section) { emit titleClicked(section); });
    // An invalid current index is reported as -1, the same value currentRow() returns when there
    // is none.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { emit currentRowChanged(current.isValid() ? current.row() : -1); });
    m_footer->reset(0);
}

RecordGrid::~RecordGrid() = default;

void RecordGrid::syncScrollBar()
{
    // The range goes in before the value, because a scroll bar clamps its value to the range it
    // has at that moment. The bar disappears when minimum and maximum are equal, that is when the
    // columns fit.
    QScrollBar *own = m_view->horizontalScrollBar();
    m_hbar->setRange(own->minimum(), own->maximum());
    m_hbar->setPageStep(own->pageStep());
    m_hbar->setSingleStep(own->singleStep());
    m_hbar->setValue(own->value());
    m_hbar->setVisible(own->maximum() > own->minimum());
}

void RecordGrid::setModel(QAbstractItemModel *model, const QList<int> &columns)
{
    // Runs before bind(), while columnCount() still gives the old layout. Otherwise a number
    // delegate could stay on a column that now shows data.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_view->setItemDelegateForColumn(c, nullptr);
    m_model->bind(model, columns);
    // These are keyed by grid column, and the same position may mean another column in the new
    // layout.
    m_fitTexts.clear();
    m_setWidths.clear();
    m_giving = -1;
    m_footer->reset(m_model->columnCount());
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_model->isNumberColumn(c)) {
            m_view->setItemDelegateForColumn(c, new NumberDelegate(this, m_view));
            m_view->setColumnWidth(c, kNumberWidth);
        }
    }
}

QAbstractItemModel *RecordGrid::model() const { return m_model->source(); }
int RecordGrid::columnCount() const { return m_model->columnCount(); }
// A position outside the list also gives kNumberColumn, so the result alone does not prove that
// the column exists.
int RecordGrid::modelColumn(int gridColumn) const { return m_model->columns().value(gridColumn, kNumberColumn); }

int RecordGrid::gridColumn(int modelColumn) const
{
    // Without this test -1 would match the number column's entry in the list and return its
    // position instead of "not shown".
    return modelColumn < 0 ? -1 : int(m_model->columns().indexOf(modelColumn));
}

void RecordGrid::setColumnTitle(int gridColumn, const QString &title) { m_model->setTitle(gridColumn, title); }

QString RecordGrid::columnTitle(int gridColumn) const
{
    return m_model->headerData(gridColumn, Qt::Horizontal, Qt::DisplayRole).toString();
}

void RecordGrid::setColumnWidth(int gridColumn, int width)
{
    // The width asked for is stored apart from the width applied. If 80 was asked and the fit text
    // needs 118, the column gets 118; should a smaller font later need just 70, it returns to 80.
    m_setWidths.insert(gridColumn, width);
    applyWidth(gridColumn, width);
}

int RecordGrid::columnWidth(int gridColumn) const { return m_view->columnWidth(gridColumn); }

int RecordGrid::widthFor(const QString &text) const
{
    // The item delegate keeps a margin on either side of the text, and the
    // grid line takes a pixel.
    const int margin = m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    return m_view->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

void RecordGrid::applyWidth(int gridColumn, int width)
{
    const auto fit = m_fitTexts.constFind(gridColumn);
    // The fit text sets a lower limit only; a larger requested width passes unchanged.
    if (fit != m_fitTexts.constEnd())
        width = std::max(width, widthFor(*fit));
    m_view->setColumnWidth(gridColumn, width);
}

void RecordGrid::setColumnFitText(int gridColumn, const QString &widest)
{
    m_fitTexts.insert(gridColumn, widest);
    // Without a width set earlier, the current one serves as the request, so the column grows if
    // the text needs it but does not shrink.
    applyWidth(gridColumn, m_setWidths.value(gridColumn, columnWidth(gridColumn)));
}

void RecordGrid::setGivingColumn(int gridColumn, int minimumWidth)
{
    m_giving = gridColumn;
    m_givingMinimum = minimumWidth;
    layoutGivingColumn();
}

// Runs when the viewport or another column changes size. A giving column outside the layout,
// including -1 for none, makes it do nothing.
void RecordGrid::layoutGivingColumn()
{
    if (m_giving < 0 || m_giving >= m_model->columnCount() || m_layingOut)
        return;
    const QHeaderView *hh = m_view->horizontalHeader();
    int others = 0;
    for (int c = 0; c < hh->count(); ++c)
        if (c != m_giving && !hh->isSectionHidden(c))
            others += hh->sectionSize(c);
    // With a viewport of 400 and the others taking 300, the column gets 100. With the others at
    // 380 just 20 would remain, so a minimum of 60 holds and the columns, 440 in all, have to be
    // scrolled.
    const int width = std::max(m_givingMinimum, m_view->viewport()->width() - others);
    if (width == hh->sectionSize(m_giving))
        return;
    // Setting the width can change the view's geometry and lead back here through the resize
    // callback; the flag makes that inner call return at once.
    m_layingOut = true;
    m_view->setColumnWidth(m_giving, width);
    m_layingOut = false;
}

void RecordGrid::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Text widths depend on font and style, so the fitted columns are measured again, starting
    // from the width requested for each where there is one.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        for (auto it = m_fitTexts.constBegin(); it != m_fitTexts.constEnd(); ++it)
            applyWidth(it.key(), m_setWidths.value(it.key(), columnWidth(it.key())));
}

void RecordGrid::setFooterCaption(const QString &text)
{
    m_footer->m_caption = text;
    m_footer->markDirty();
}

QString RecordGrid::footerCaption() const { return m_footer->m_caption; }

void RecordGrid::setTitlesClickable(bool on)
{
    QHeaderView *hh = m_view->horizontalHeader();
    hh->setSectionsClickable(on);
    hh->setSortIndicatorShown(on);
    // Section -1 keeps the arrow off every title until the owner reports an order through
    // setSortIndicator().
    hh->setSortIndicator(-1, Qt::AscendingOrder); // nothing sorted yet
}

void RecordGrid::setSortIndicator(int gridColumn, Qt::SortOrder order)
{
    m_view->horizontalHeader()->setSortIndicator(gridColumn < 0 ? -1 : gridColumn, order);
}

int RecordGrid::sortIndicatorColumn() const
{
    const QHeaderView *hh = m_view->horizontalHeader();
    const int s = hh->sortIndicatorSection();
    // The header may hold a section beyond the current columns or a hidden indicator; both count
    // as no indicator.
    return hh->isSortIndicatorShown() && s >= 0 && s < hh->count() ? s : -1;
}

Qt::SortOrder RecordGrid::sortIndicatorOrder() const { return m_view->horizontalHeader()->sortIndicatorOrder(); }

void RecordGrid::setFooterText(int gridColumn, const QString &text)
{
    if (auto *c = m_footer->cell(gridColumn)) {
        c->kind = RecordGridFooter::Cell::Text;
        c->fixed = text;
        m_footer->markDirty();
    }
}

// An empty callback is a valid choice: total() then shows the row count of the model.
void RecordGrid::setFooterCount(int gridColumn, std::function<qint64()> count)
{
    if (auto *c = m_footer->cell(gridColumn)) {
        c->kind = RecordGridFooter::Cell::Count;
        c->count = std::move(count);
        m_footer->markDirty();
    }
}

void RecordGrid::setFooterSum(int gridColumn, std::function<QString()> sum)
{
    if (auto *c = m_footer->cell(gridColumn)) {
        c->kind = RecordGridFooter::Cell::Sum;
        c->sum = std::move(sum);
        m_footer->markDirty();
    }
}

void RecordGrid::setFooterAlignment(int gridColumn, Qt::Alignment alignment)
{
    if (auto *c = m_footer->cell(gridColumn)) {
        // Vertical flags are dropped because the painting adds its own vertical centring.
        c->alignment = alignment & Qt::AlignHorizontal_Mask;
        c->alignmentSet = true;
        // Alignment does not affect the computed texts, so a repaint is enough and the totals are
        // not asked for again.
        m_footer->update();
    }
}

Qt::Alignment RecordGrid::footerAlignment(int gridColumn) const { return m_footer->alignment(gridColumn); }
QString RecordGrid::footerText(int gridColumn) const { return m_footer->text(gridColumn); }

void RecordGrid::refreshFooter()
{
    // Works even when the footer is not marked stale, which helps with callbacks whose values
    // change without a signal from the model.
    m_footer->recompute();
    m_footer->update();
}

void RecordGrid::setInsertingProbe(std::function<std::pair<bool, int>()> probe)
{
    m_insertingProbe = std::move(probe);
    m_view->viewport()->update();
}

void RecordGrid::setRowBackground(std::function<QBrush(int)> background)
{
    m_model->rowBackground = std::move(background);
    m_view->viewport()->update();
}

int RecordGrid::firstVisibleRow() const
{
    if (m_model->rowCount() == 0)
        return -1;
    return m_view->rowAt(0);
}

// Counts partly visible rows too, since the last one is looked up at the bottom pixel of the
// viewport.
int RecordGrid::visibleRowCount() const
{
    const int first = firstVisibleRow();
    if (first < 0)
        return 0;
    int last = m_view->rowAt(m_view->viewport()->height() - 1);
    // No row at the bottom pixel means the rows end above it, so the model's last row is the last
    // visible one.
    if (last < 0)
        last = m_model->rowCount() - 1;
    return last - first + 1;
}

QString RecordGrid::numberText(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    // The preset value means "not inserting", so a missing or failing probe leaves the ordinary
    // record numbers.
    std::pair<bool, int> probe{false, 0};
    if (m_insertingProbe) {
        try {
            probe = m_insertingProbe();
        } catch (const std::exception &e) {
            m_model->fault(e);
        }
    }
    const auto [inserting, c] = probe;
    if (inserting) {
        // Record numbers are undefined while inserting: number by
        // position in the view, taking the view to end with the new
        // record once the data set fills it.
        const int r = visibleRowCount();
        const int y = row - firstVisibleRow() + 1;
        // With 3 stored records and 4 visible rows, the rows count 1 to 4. With 100 stored and 10
        // visible, the top row gives 100 - 10 + 1 + 1 = 92 and the tenth gives 101, the number of
        // the new record.
        return QString::number(c < r ? y : c - r + 1 + y);
    }
    return QString::number(row + 1);
}

int RecordGrid::currentRow() const
{
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void RecordGrid::setCurrentRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        // Clearing the current index leaves the selection in place, so the highlight has to be
        // removed separately. An out-of-range row thus means "no current row".
        m_view->selectionModel()->clearCurrentIndex();
        m_view->clearSelection();
        return;
    }
    m_view->selectRow(row);
}

QTableView *RecordGrid::view() const { return m_view; }

} // namespace bv::server::desk
