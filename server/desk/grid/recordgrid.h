#pragma once
// The record list used by every list of the server: a read-only table over
// any QAbstractItemModel with a leading row-number column and one footer row.
//
// Columns are given as a list of model columns; -1 stands for the number
// column (title "序号", width 30, no data). Grid columns are the positions in
// that list, so footers and widths are addressed by grid column.
//
// Footer: one row. The number column shows a caption ("共计" unless set
// otherwise); one column may carry a count, others sums. Values come from
// callbacks and follow the model: any reset, insert, remove, data change or
// layout change marks the footer stale and it is recomputed the next time it
// is painted or read (so a burst of changes costs one recomputation).
//
// Callbacks (row colours, footers, the inserting probe) are asked while the
// grid paints; one that throws leaves its part blank (normal colour, empty
// footer, record numbers) and the fault goes to the problem log once until
// the model resets, for an exception escaping a paint would end the desk.
//
// Row numbers: 1 for the first row of the model (its current order and
// filter). While the owner adds a record (a pending row after the stored
// ones) its record numbers are undefined; the owner reports that through insertingProbe
// (inserting flag, record count without the new record) and the grid numbers
// the rows by their position in the view instead (see numberText()).

#include <QAbstractItemModel>
#include <QBrush>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class QTableView;
class QScrollBar;

namespace bv::server::desk {

class RecordGridModel;
class RecordGridView;
class RecordGridFooter;

class RecordGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNumberColumn = -1;

    explicit RecordGrid(QWidget *parent = nullptr);
    ~RecordGrid() override;

    // Binds the grid to a model (not owned). columns: model column per grid
    // column, kNumberColumn for the number column. An empty list means the
    // number column followed by every model column. Footers, titles and
    // widths set before are dropped.
    void setModel(QAbstractItemModel *model, const QList<int> &columns = {});
    QAbstractItemModel *model() const;

    int columnCount() const;                 // grid columns
    int modelColumn(int gridColumn) const;   // kNumberColumn for the number column
    int gridColumn(int modelColumn) const;   // -1 when not shown

    // Titles come from the model's horizontal header data unless set here.
    void setColumnTitle(int gridColumn, const QString &title);
    QString columnTitle(int gridColumn) const;
    // A width set is kept at least as wide as the column's fit text needs.
    void setColumnWidth(int gridColumn, int width);
    int columnWidth(int gridColumn) const;
    // The widest text the column shows (a date-time: "0000-00-00
    // 00:00:00"): the column is never narrower than that text needs in the
    // grid's font, so it shows whole.
    void setColumnFitText(int gridColumn, const QString &widest);
    // The column that gives way (a remark): it takes the room the other
    // columns leave in the view, never less than minimumWidth, so it
    // narrows when they widen and grows with the grid. -1: none.
    void setGivingColumn(int gridColumn, int minimumWidth = 60);
    int givingColumn() const { return m_giving; }
    // The width a cell needs to show the text whole.
    int widthFor(const QString &text) const;

    // Titles that can be clicked (titleClicked); the grid sorts nothing
    // itself, the owner orders its rows and shows that with the indicator.
    void setTitlesClickable(bool on);
    // The sort indicator on a column's title; gridColumn -1 hides it.
    void setSortIndicator(int gridColumn, Qt::SortOrder order);
    int sortIndicatorColumn() const;                              // -1: none shown
    Qt::SortOrder sortIndicatorOrder() const;

    // Footer.
    void setFooterCaption(const QString &text);                  // number column, default "共计"
    QString footerCaption() const;
    // A fixed text in the footer of a data column (a grid without a number
    // column puts its caption there).
    void setFooterText(int gridColumn, const QString &text);
    // Count footer; without a callback the model's row count. Right-aligned
    // unless setFooterAlignment says otherwise.
    void setFooterCount(int gridColumn, std::function<qint64()> count = {});
    // Sum footer: the callback returns the text to show.
    void setFooterSum(int gridColumn, std::function<QString()> sum);
    void setFooterAlignment(int gridColumn, Qt::Alignment alignment);
    Qt::Alignment footerAlignment(int gridColumn) const;
    QString footerText(int gridColumn) const;                    // as shown now
    void refreshFooter();                                        // recompute now

    // (inserting, record count without the new record), asked while painting.
    void setInsertingProbe(std::function<std::pair<bool, int>()> probe);
    // Background of whole rows (model row); an empty brush keeps the default.
    void setRowBackground(std::function<QBrush(int row)> background);

    // The text of the number cell in model row `row` as it is painted now.
    QString numberText(int row) const;
    // Rows the view holds now: first visible row and how many are visible.
    int firstVisibleRow() const;
    int visibleRowCount() const;

    int currentRow() const;                  // -1 when none
    void setCurrentRow(int row);

    QTableView *view() const;

signals:
    // The user (or setCurrentRow) moved the current row; -1 when none.
    void currentRowChanged(int row);
    // The user clicked a column's title (setTitlesClickable).
    void titleClicked(int gridColumn);

protected:
    void changeEvent(QEvent *e) override;

private:
    friend class RecordGridFooter;
    void syncScrollBar();
    void applyWidth(int gridColumn, int width);
    void layoutGivingColumn();

    RecordGridModel *m_model = nullptr;
    RecordGridView *m_view = nullptr;
    RecordGridFooter *m_footer = nullptr;
    QScrollBar *m_hbar = nullptr;
    std::function<std::pair<bool, int>()> m_insertingProbe;
    QHash<int, QString> m_fitTexts;
    QHash<int, int> m_setWidths; // as set, before the fit
    int m_giving = -1;
    int m_givingMinimum = 60;
    bool m_layingOut = false;
};

} // namespace bv::server::desk
