/*
 * Builds a table widget from a view, a footer line that follows the columns, and a scroll bar
 * placed below both. Between the caller's model and the view stands a mapping model that picks and
 * orders columns and can add a row-number column. Changes in the source are relayed through it to
 * the view and mark the footer stale, which works out its texts when they are next painted or
 * read. setModel must come before column titles and footer settings, since it discards them.
 * Column arguments count in grid columns unless named as model columns.
 */
#include "server/desk/recordgrid.h"

#include <QFrame>
#include <QHeaderView>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace bv::desk {

namespace {

// Shared by the column titles and the footer so that the two match. The size is in pixels, not
// points, so it does not follow the screen's resolution setting.
QFont gridTitleFont()
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    return f;
}

// Widths in pixels: the number column, and the strip at the left edge (the vertical header) that
// marks the current row.
constexpr int kNumberWidth = 30;
constexpr int kIndicatorWidth = 12;

} // namespace

// ------------------------------------------------------------------ model
// Maps the grid's columns onto the source model's and adds the number
// column. Flat tables only; rows are the source's rows one to one.
class TRecordGridModel : public QAbstractTableModel {
public:
    explicit TRecordGridModel(QObject *parent) : QAbstractTableModel(parent) {}

    // Switches to another source and column list inside one model reset, so the view never sees a
    // half-changed mapping. An empty list stands for the number column followed by every source
    // column: a source with three columns gives number, 0, 1, 2, and grid column 2 then shows
    // source column 1. A null source leaves the table without rows.
    void bind(QAbstractItemModel *src, const QList<int> &cols)
    {
        beginResetModel();
        // Without this the former source would go on driving this model, and binding the same
        // source again would relay each change twice, with unbalanced begin and end calls.
        if (m_src)
            disconnect(m_src, nullptr, this, nullptr);
        m_src = src;
        m_cols = cols;
        if (m_cols.isEmpty() && src) {
            m_cols.append(TRecordGrid::kNumberColumn);
            for (int c = 0; c < src->columnCount(); ++c)
                m_cols.append(c);
        }
        // Titles belong to the old column list and are dropped with it, so setTitle has to follow
        // bind.
        m_titles = QList<QString>(m_cols.size());
        m_hasTitle = QList<bool>(m_cols.size(), false);
        if (src)
            connectSource();
        endResetModel();
    }

    QAbstractItemModel *source() const { return m_src; }
    const QList<int> &columns() const { return m_cols; }
    // A negative entry in the mapping marks the number column. Positions outside the list are not
    // number columns.
    bool isNumberColumn(int c) const { return c >= 0 && c < m_cols.size() && m_cols[c] < 0; }

    // The separate flag lets an empty title count as set: it then hides the source's title instead
    // of falling back to it.
    void setTitle(int c, const QString &t)
    {
        if (c < 0 || c >= m_cols.size())
            return;
        m_titles[c] = t;
        m_hasTitle[c] = true;
        emit headerDataChanged(Qt::Horizontal, c, c);
    }

    // Asked for each cell's background with the row number; a brush without a style means no
    // colour of its own, and the source is asked instead.
    std::function<QBrush(int)> rowBackground;
    std::function<void()> changed;   // any change that can move footers

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // m_src is a QPointer, so a destroyed source reads as no rows.
        return (parent.isValid() || !m_src) ? 0 : m_src->rowCount();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_cols.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!m_src || !index.isValid())
            return {};
        // Comes before the column lookup so that the row's colour also covers the number column,
        // which otherwise returns nothing below.
        if (role == Qt::BackgroundRole && rowBackground) {
            const QBrush b = rowBackground(index.row());
            if (b.style() != Qt::NoBrush)
                return b;
        }
        const int sc = m_cols.value(index.column(), -1);
        if (sc < 0)
            return {};   // painted by the grid
        // A request for the edit value gets the displayed text, so both roles read alike whatever
        // the source distinguishes.
        if (role == Qt::EditRole)
            role = Qt::DisplayRole;
        return m_src->data(m_src->index(index.row(), sc), role);
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Row headers are given an empty text, so the narrow strip shows no numbers of its own.
        if (o == Qt::Vertical)
            return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
        if (section < 0 || section >= m_cols.size())
            return {};
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole)
            return {};
        // A title set by the caller wins, then the number column's fixed one, then the source's.
        if (m_hasTitle[section])
            return m_titles[section];
        if (m_cols[section] < 0)
            return QStringLiteral("序号");
        return m_src ? m_src->headerData(m_cols[section], Qt::Horizontal, Qt::DisplayRole) : QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The source's flags are not consulted: cells can be selected but not edited, even if the
        // source would allow it.
        return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
    }

private:
    void notify() { if (changed) changed(); }

    // Relays the source's signals in the same begin and end pairs Qt demands of a model. Each
    // begin must go out before the source changes and each end after it, or the view's row count
    // and its persistent indexes go wrong. Row signals with a valid parent are ignored on both
    // sides of the pair, as the table is flat. The footer is told only once the change is
    // complete.
    void connectSource()
    {
        auto *s = m_src.data();
        connect(s, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(s, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); notify(); });
        connect(s, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &p, int first, int last) {
                    if (!p.isValid())
                        beginInsertRows({}, first, last);
                });
        connect(s, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &p) {
            if (!p.isValid()) {
                endInsertRows();
                notify();
            }
        });
        connect(s, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &p, int first, int last) {
                    if (!p.isValid())
                        beginRemoveRows({}, first, last);
                });
        connect(s, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &p) {
            if (!p.isValid()) {
                endRemoveRows();
                notify();
            }
        });
        connect(s, &QAbstractItemModel::rowsAboutToBeMoved, this,
                [this](const QModelIndex &sp, int first, int last, const QModelIndex &dp, int dest) {
                    // beginMoveRows refuses a destination within the moved block or directly
                    // behind it: rows 2 to 4 cannot go to 2, 3, 4 or 5. m_moving carries its
                    // answer to rowsMoved, which must close whichever of the two, move or reset,
                    // was opened here.
                    m_moving = !sp.isValid() && !dp.isValid()
                               && beginMoveRows({}, first, last, {}, dest);
                    if (!m_moving && !sp.isValid() && !dp.isValid())
                        beginResetModel();   // a move the view cannot express
                });
        connect(s, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &sp, int, int, const QModelIndex &dp) {
                    if (sp.isValid() || dp.isValid())
                        return;
                    if (m_moving)
                        endMoveRows();
                    else
                        endResetModel();
                    m_moving = false;
                    notify();
                });
        // Column changes shift the mapping: start over.
        connect(s, &QAbstractItemModel::columnsAboutToBeInserted, this, [this] { beginResetModel(); });
        connect(s, &QAbstractItemModel::columnsInserted, this, [this] { endResetModel(); notify(); });
        connect(s, &QAbstractItemModel::columnsAboutToBeRemoved, this, [this] { beginResetModel(); });
        connect(s, &QAbstractItemModel::columnsRemoved, this, [this] { endResetModel(); notify(); });
        connect(s, &QAbstractItemModel::columnsAboutToBeMoved, this, [this] { beginResetModel(); });
        connect(s, &QAbstractItemModel::columnsMoved, this, [this] { endResetModel(); notify(); });
        connect(s, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                    if (!tl.isValid() || tl.parent().isValid() || m_cols.isEmpty())
                        return;
                    // Widened to whole rows, because a source column may stand anywhere in the
                    // grid, and the row's colour can depend on a field that is not shown. With no
                    // columns there is no valid index to report, hence the test above.
                    emit dataChanged(index(tl.row(), 0), index(br.row(), int(m_cols.size()) - 1), roles);
                    notify();
                });
        // The section numbers are the source's and mean nothing in the grid, so all titles are
        // announced as changed.
        connect(s, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o) {
            if (o == Qt::Horizontal && !m_cols.isEmpty())
                emit headerDataChanged(Qt::Horizontal, 0, int(m_cols.size()) - 1);
        });
        connect(s, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
            // Must be sent before the indexes are collected: the selection model makes its own
            // persistent indexes when it hears this signal, and they would otherwise be missing
            // from the list.
            emit layoutAboutToBeChanged();
            // Remember where each persistent index (selection, current row)
            // sits in the source so it follows a re-sort.
            m_saved.clear();
            const auto list = persistentIndexList();
            // Only the row has to be traced, so column 0 of the source stands for all of it; the
            // grid column is taken from our own index later.
            for (const QModelIndex &i : list)
                m_saved.append({i, QPersistentModelIndex(m_src->index(i.row(), 0))});
        });
        // The indexes are moved before layoutChanged is passed on, because views read them on that
        // signal. If the selected row 5 is sorted to row 2, its index now points to row 2 in the
        // same grid column. A row that vanished in the process gives an invalid index.
        connect(s, &QAbstractItemModel::layoutChanged, this, [this] {
            for (const auto &[mine, theirs] : std::as_const(m_saved))
                changePersistentIndex(mine, theirs.isValid() ? index(theirs.row(), mine.column())
                                                             : QModelIndex());
            m_saved.clear();
            emit layoutChanged();
            notify();
        });
        // The grid outlives its source: it turns into an empty table that keeps its columns and
        // titles.
        connect(s, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_src = nullptr;
            endResetModel();
            notify();
        });
    }

    QPointer<QAbstractItemModel> m_src;
    QList<int> m_cols;
    QList<QString> m_titles;
    QList<bool> m_hasTitle;
    // Own index and matching source index, filled only between the two layout signals.
    QList<std::pair<QPersistentModelIndex, QPersistentModelIndex>> m_saved;
    bool m_moving = false;
};

// ------------------------------------------------------------------- view
class TRecordGridView : public QTableView {
public:
    using QTableView::QTableView;
    // Called after the view has laid itself out; empty until the grid has made its footer.
    std::function<void()> geometryChanged;

protected:
    // The view calls this on resizing and when headers or scroll ranges change, cases in which the
    // viewport may shift without any column signal for the footer.
    void updateGeometries() override
    {
        QTableView::updateGeometries();
        if (geometryChanged)
            geometryChanged();
    }
};

// Paints the row number over what the style painted for the cell, so the
// selection highlight and row colours stay behind it.
class TNumberDelegate : public QStyledItemDelegate {
public:
    // The grid is borrowed. The delegate is a child of the grid's view and so does not outlive it
    // in normal use.
    TNumberDelegate(const TRecordGrid *grid, QObject *parent)
        : QStyledItemDelegate(parent), m_grid(grid) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The model returns no text for this column, so the base class paints only background and
        // selection.
        QStyledItemDelegate::paint(p, option, index);
        const QString text = m_grid->numberText(index.row());
        if (text.isEmpty())
            return;
        p->save();
        p->setFont(option.font);
        p->setBrush(Qt::NoBrush);
        const bool selected = option.state & QStyle::State_Selected;
        // The Active colours are used with or without focus, in line with the palette the grid
        // gives its view, where an unfocused selection looks like a focused one.
        p->setPen(option.palette.color(QPalette::Active,
                                       selected ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    text);
        p->restore();
    }

private:
    const TRecordGrid *m_grid;
};

// ----------------------------------------------------------------- footer
class TRecordGridFooter : public QWidget {
public:
    // What one footer column shows. A count without a function is the model's row count; a sum
    // without one stays blank. The text is the result of the last recompute.
    struct Cell {
        enum Kind { None, Count, Sum } kind = None;
        std::function<qint64()> count;
        std::function<QString()> sum;
        Qt::Alignment alignment = Qt::AlignLeft;
        bool alignmentSet = false;
        QString text;
    };

    TRecordGridFooter(TRecordGrid *grid, QWidget *parent) : QWidget(parent), m_grid(grid)
    {
        setFont(gridTitleFont());
        // Measured after setFont, so the height fits the footer's own font: 12 pixels of text
        // height give 18.
        setFixedHeight(fontMetrics().height() + 6);
    }

    // Drops every count, sum and alignment, since they are kept by grid column and the columns
    // have changed.
    void reset(int columns)
    {
        m_cells = QList<Cell>(columns);
        m_dirty = true;
        update();
    }
    // Only notes that the texts are stale. A burst of model changes thus costs one recomputation
    // at the next paint, not one for each change.
    void markDirty()
    {
        m_dirty = true;
        update();
    }
    // Null for a column outside the grid; the setters then do nothing.
    Cell *cell(int c) { return (c >= 0 && c < m_cells.size()) ? &m_cells[c] : nullptr; }
    const Cell *cell(int c) const { return (c >= 0 && c < m_cells.size()) ? &m_cells[c] : nullptr; }

    void recompute() const
    {
        // Cleared before the callbacks run, so that a change one of them sets off marks the footer
        // stale again instead of being lost.
        m_dirty = false;
        const auto *model = m_grid->m_model;
        for (int c = 0; c < m_cells.size(); ++c) {
            Cell &cell = m_cells[c];
            // Tested first: the number column carries the caption even if a count or sum was set
            // on it.
            if (model->isNumberColumn(c))
                cell.text = m_caption;
            else if (cell.kind == Cell::Count)
                cell.text = QString::number(cell.count ? cell.count() : qint64(model->rowCount()));
            else if (cell.kind == Cell::Sum)
                cell.text = cell.sum ? cell.sum() : QString();
            else
                cell.text.clear();
        }
    }

    // Recomputes if needed, so a caller reading the footer before it is painted still gets current
    // figures.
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
        // Counts stand to the right unless an alignment was set; the other kinds stand to the
        // left.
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
        // Column positions are relative to the viewport, which starts right of the row strip. With
        // the viewport at 12 and a column scrolled to -40, its cell begins at -28, and the clip
        // below cuts off what lies left of 12.
        const int x0 = v->viewport()->x();
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        p.setClipRect(QRect(x0, 0, v->viewport()->width(), height()));
        for (int c = 0; c < m_cells.size(); ++c) {
            if (h->isSectionHidden(c))
                continue;
            const int x = x0 + h->sectionViewportPosition(c);
            const int w = h->sectionSize(c);
            const QRect r(x, 0, w, height());
            p.setPen(pal.color(QPalette::Mid));
            // Drawn before the test for an empty text, so the column lines run through blank cells
            // too.
            p.drawLine(r.right(), 0, r.right(), height());
            if (m_cells[c].text.isEmpty())
                continue;
            p.setPen(pal.color(QPalette::ButtonText));
            p.drawText(r.adjusted(2, 0, -3, 0), alignment(c) | Qt::AlignVCenter | Qt::TextSingleLine,
                       m_cells[c].text);
        }
    }

private:
    TRecordGrid *m_grid;
    mutable QList<Cell> m_cells;
    mutable bool m_dirty = true;
};

// ------------------------------------------------------------------- grid
TRecordGrid::TRecordGrid(QWidget *parent)
    : QWidget(parent)
{
    auto *frame = new QFrame(this);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // The view gets this model once and keeps it; setModel only rebinds the mapping inside. The
    // view's selection model therefore stays the same, and the connection made to it below holds
    // for every source.
    m_model = new TRecordGridModel(this);
    m_view = new TRecordGridView(frame);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setModel(m_model);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setShowGrid(true);
    m_view->setWordWrap(false);
    // Hiding the view's bar does not stop it working: it still holds the range and value that the
    // grid's own bar copies.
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
    // Row height comes from the widget's font plus 6 pixels, so text 14 pixels high gives rows of
    // 20.
    vh->setDefaultSectionSize(fontMetrics().height() + 6);
    vh->setFixedWidth(kIndicatorWidth);
    // With empty row headers, the highlight is what marks the current row in the strip.
    vh->setHighlightSections(true);

    // The selection stays visible when the grid loses focus.
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    m_view->setPalette(pal);

    m_footer = new TRecordGridFooter(this, frame);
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
    // The two bars follow each other. This does not run in circles, because a scroll bar set to
    // the value it already has sends no signal.
    connect(own, &QScrollBar::rangeChanged, this, [this] { syncScrollBar(); });
    connect(own, &QScrollBar::valueChanged, this, [this](int v) {
        m_hbar->setValue(v);
        m_footer->update();
    });
    connect(m_hbar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    connect(hh, &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
    connect(hh, &QHeaderView::sectionMoved, m_footer, qOverload<>(&QWidget::update));
    // Set only now that m_footer exists. A layout of the view before this point finds the function
    // empty and passes it over.
    m_view->geometryChanged = [this] { m_footer->update(); };

    m_model->changed = [this] { m_footer->markDirty(); };
    // Reports the row in the grid, or -1 once there is no current row, as after a reset.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { emit currentRowChanged(current.isValid() ? current.row() : -1); });
    m_footer->reset(0);
}

TRecordGrid::~TRecordGrid() = default;

void TRecordGrid::syncScrollBar()
{
    QScrollBar *own = m_view->horizontalScrollBar();
    // The range has to come before the value: with an old maximum of 100, a value of 150 would be
    // cut to 100.
    m_hbar->setRange(own->minimum(), own->maximum());
    m_hbar->setPageStep(own->pageStep());
    m_hbar->setSingleStep(own->singleStep());
    m_hbar->setValue(own->value());
    // Shown only while the columns do not fit; the layout gives its space back otherwise.
    m_hbar->setVisible(own->maximum() > own->minimum());
}

void TRecordGrid::setModel(QAbstractItemModel *model, const QList<int> &columns)
{
    // Done while the old column list is still in force. Otherwise a column that used to hold the
    // row numbers would go on painting them over the new column's text.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_view->setItemDelegateForColumn(c, nullptr);
    m_model->bind(model, columns);
    // After bind, as it takes the new number of columns.
    m_footer->reset(m_model->columnCount());
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_model->isNumberColumn(c)) {
            m_view->setItemDelegateForColumn(c, new TNumberDelegate(this, m_view));
            m_view->setColumnWidth(c, kNumberWidth);
        }
    }
}

QAbstractItemModel *TRecordGrid::model() const { return m_model->source(); }
int TRecordGrid::columnCount() const { return m_model->columnCount(); }
// A grid column out of range gives the same answer as the number column.
int TRecordGrid::modelColumn(int gridColumn) const { return m_model->columns().value(gridColumn, kNumberColumn); }

// Returns the first match if a source column is shown twice, and -1 if it is not shown. The number
// column cannot be looked up this way, as any negative argument gives -1.
int TRecordGrid::gridColumn(int modelColumn) const
{
    return modelColumn < 0 ? -1 : int(m_model->columns().indexOf(modelColumn));
}

void TRecordGrid::setColumnTitle(int gridColumn, const QString &title) { m_model->setTitle(gridColumn, title); }

QString TRecordGrid::columnTitle(int gridColumn) const
{
    return m_model->headerData(gridColumn, Qt::Horizontal, Qt::DisplayRole).toString();
}

void TRecordGrid::setColumnWidth(int gridColumn, int width) { m_view->setColumnWidth(gridColumn, width); }
int TRecordGrid::columnWidth(int gridColumn) const { return m_view->columnWidth(gridColumn); }

void TRecordGrid::setFooterCaption(const QString &text)
{
    m_footer->m_caption = text;
    m_footer->markDirty();
}

QString TRecordGrid::footerCaption() const { return m_footer->m_caption; }

// The function runs later, at the next recompute, and possibly many times, so whatever it captures
// must live as long as the setting does. Without a function the row count is shown.
void TRecordGrid::setFooterCount(int gridColumn, std::function<qint64()> count)
{
    if (auto *c = m_footer->cell(gridColumn)) {
        c->kind = TRecordGridFooter::Cell::Count;
        c->count = std::move(count);
        m_footer->markDirty();
    }
}

// The function returns the finished text, so number format and units are the caller's concern. It
// runs at the same times as a count function.
void TRecordGrid::setFooterSum(int gridColumn, std::function<QString()> sum)
{
    if (auto *c = m_footer->cell(gridColumn)) {
        c->kind = TRecordGridFooter::Cell::Sum;
        c->sum = std::move(sum);
        m_footer->markDirty();
    }
}

void TRecordGrid::setFooterAlignment(int gridColumn, Qt::Alignment alignment)
{
    if (auto *c = m_footer->cell(gridColumn)) {
        // Only the horizontal part is kept, because painting adds the vertical centring itself.
        // The texts stay valid, so a repaint is enough.
        c->alignment = alignment & Qt::AlignHorizontal_Mask;
        c->alignmentSet = true;
        m_footer->update();
    }
}

Qt::Alignment TRecordGrid::footerAlignment(int gridColumn) const { return m_footer->alignment(gridColumn); }
QString TRecordGrid::footerText(int gridColumn) const { return m_footer->text(gridColumn); }

// For figures that change without any signal from the model: the footer would then not count as
// stale and would keep its old texts. The functions run at once, within this call.
void TRecordGrid::refreshFooter()
{
    m_footer->recompute();
    m_footer->update();
}

// The probe is asked again for each row number painted, so it should be quick. The grid repaints
// when a new probe is set, not when its answer changes.
void TRecordGrid::setInsertingProbe(std::function<std::pair<bool, int>()> probe)
{
    m_insertingProbe = std::move(probe);
    m_view->viewport()->update();
}

void TRecordGrid::setRowBackground(std::function<QBrush(int)> background)
{
    m_model->rowBackground = std::move(background);
    m_view->viewport()->update();
}

// The row at the top edge of the viewport, even if partly scrolled out, or -1 for an empty table.
int TRecordGrid::firstVisibleRow() const
{
    if (m_model->rowCount() == 0)
        return -1;
    return m_view->rowAt(0);
}

// Counts a row cut off at the bottom as visible: rows 4 to 13 make 10. When the rows end above the
// bottom edge, rowAt finds none there and the table's last row is taken.
int TRecordGrid::visibleRowCount() const
{
    const int first = firstVisibleRow();
    if (first < 0)
        return 0;
    int last = m_view->rowAt(m_view->viewport()->height() - 1);
    if (last < 0)
        last = m_model->rowCount() - 1;
    return last - first + 1;
}

QString TRecordGrid::numberText(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    if (m_insertingProbe) {
        const auto [inserting, c] = m_insertingProbe();
        if (inserting) {
            // Record numbers are undefined while inserting: number by
            // position in the view, taking the view to end with the new
            // record once the data set fills it.
            const int r = visibleRowCount();
            // The position in the view, counted from 1. With 10 rows visible, the third one has y
            // = 3 and is numbered 3 as long as c is below 10. With c = 25 it is numbered 25 - 10 +
            // 1 + 3 = 19, and the tenth 26, one past c.
            const int y = row - firstVisibleRow() + 1;
            return QString::number(c < r ? y : c - r + 1 + y);
        }
    }
    return QString::number(row + 1);
}

int TRecordGrid::currentRow() const
{
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// A row outside the table clears both the current index and the selection, as clearing one leaves
// the other; currentRowChanged then reports -1 if there was a current row. Otherwise selectRow
// also makes the row current. Setting the row that is already current sends no signal, so two-way
// links to a model come to rest.
void TRecordGrid::setCurrentRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        m_view->selectionModel()->clearCurrentIndex();
        m_view->clearSelection();
        return;
    }
    m_view->selectRow(row);
}

// For settings the grid does not wrap. The view must keep its model and selection model: with
// others it would lose the column mapping, the footer's figures and currentRowChanged.
QTableView *TRecordGrid::view() const { return m_view; }

} // namespace bv::desk
