#pragma once
// A Qt table model over a DataSet for the record grids: chosen columns with
// titles, display texts, and count / sum footers computed in SQL over the
// rows passing the data set's filter.
//
// rowCount() is the data set's record count (plus the pending row while a
// draft is being added); cells are read through the data set's page cache,
// so a view only ever pulls in the rows it shows. The model follows the
// data set: it resets on open, close, requery, refresh, filter and after
// a write; a draft (setDraft) shows in its row as it is typed.
//
// Views call a model while they paint, where an exception would end the
// program. A database error while a cell, a sum or a move is read is
// therefore caught here: the cell is empty, the sum unknown (invalid), and
// the error goes to the problem log (status line and log file) once until
// the data set reads its rows again.

#include "server/data/dataset.h"
#include "server/data/rowdraft.h"

#include <QPointer>

#include <QAbstractTableModel>

#include <functional>

namespace bv::server::data {

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Formatter = std::function<QString(const QVariant &)>;
    struct Column {
        QString field;  // empty: a column without a field (row numbers)
        QString title;
        Formatter format; // empty: displayText()
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    };

    explicit DataSetModel(DataSet &ds, QObject *parent = nullptr);

    DataSet &dataSet() const { return m_ds; }

    // The row being typed for this data set: a new one is shown as an
    // extra last row, changes in the row they belong to. Null: none.
    void setDraft(const RowDraft *draft);
    const RowDraft *draft() const { return m_draft; }

    void addColumn(const QString &field, const QString &title, Formatter format = {},
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    void setColumns(const QList<Column> &columns);
    const QList<Column> &columns() const { return m_columns; }
    int columnOf(const QString &field) const; // -1 if not shown

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // DisplayRole: the text (for a field-less column the 1-based row
    // number); EditRole / Qt::UserRole: the typed value; TextAlignmentRole.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Default display text: date-time "yyyy-MM-dd HH:mm:ss" ("yyyy-MM-dd" at
    // midnight), money as its decimal text ("2.5"), booleans "True"/"False",
    // pictures and null as "".
    static QString displayText(const QVariant &value);

    // The view's selection moves the data set's current row.
    void setCurrentRow(int row);
    int currentRow() const { return m_ds.row(); }

    // Footers over the rows passing the filter. A sum the database cannot
    // give now is invalid, its text empty. unless: a boolean field whose
    // true rows the footer leaves out (DataSet::sum).
    int footerCount() const { return m_ds.recordCount(); }
    QString footerCountText(const QString &unless) const;
    QVariant footerSum(const QString &field, const QString &unless = {}) const;
    QString footerSumText(const QString &field, const QString &unless = {}) const;

signals:
    // The data set's current row moved (after a reset too): views select it.
    void currentRowChanged(int row);
    // Counts or sums may have changed.
    void footersChanged();

private:
    int liveRowCount() const;
    void readFailed(const DbError &e) const;
    void onReset();
    void onDraftValue();
    void onDraftState();
    bool adding() const;
    int draftRow() const; // the row a draft shows in, -1 for none

    DataSet &m_ds;
    QPointer<const RowDraft> m_draft;
    QList<Column> m_columns;
    int m_rows = 0;
    mutable bool m_failureTold = false;
};

} // namespace bv::server::data
