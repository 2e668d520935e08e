/*
 * Presents a DataSet as a Qt table, with the unsaved values of a RowDraft laid over it. Cells are
 * read on demand from the data set, or from the draft for the row it belongs to, and formatted for
 * display. Signals from both sides lead to model resets, row insertions or removals, and repaints.
 * The row count given to views is the copy in m_rows, which changes after construction just
 * between the matching begin and end calls. Read errors are caught here, so they do not pass
 * through Qt's view code.
 */
#include "server/data/datasetmodel.h"

namespace bv::server::data {

DataSetModel::DataSetModel(DataSet &ds, QObject *parent) : QAbstractTableModel(parent), m_ds(ds)
{
    m_rows = liveRowCount();
    connect(&m_ds, &DataSet::contentsReset, this, &DataSetModel::onReset);
    connect(&m_ds, &DataSet::afterScroll, this, [this] { emit currentRowChanged(m_ds.row()); });
}

void DataSetModel::setDraft(const RowDraft *draft)
{
    if (m_draft)
        disconnect(m_draft, nullptr, this, nullptr);
    m_draft = draft;
    if (draft) {
        connect(draft, &RowDraft::stateChanged, this, &DataSetModel::onDraftState);
        connect(draft, &RowDraft::valueChanged, this, &DataSetModel::onDraftValue);
    }
    onDraftState();
}

bool DataSetModel::adding() const
{
    return m_draft && m_draft->isAdding() && m_ds.isOpen();
}

// A new record sits one past the last stored row. A changed one counts just while the current row
// has the draft's rowid; otherwise -1 keeps its values from showing in another record's row.
int DataSetModel::draftRow() const
{
    if (!m_draft || !m_ds.isOpen())
        return -1;
    if (m_draft->isAdding())
        return m_ds.recordCount();
    if (m_draft->isChanging() && m_ds.row() >= 0 && m_ds.currentRowid() == m_draft->rowid())
        return m_ds.row();
    return -1;
}

void DataSetModel::addColumn(const QString &field, const QString &title, Formatter format,
                             Qt::Alignment alignment)
{
    beginResetModel();
    m_columns.append({field, title, std::move(format), alignment});
    endResetModel();
}

void DataSetModel::setColumns(const QList<Column> &columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

int DataSetModel::columnOf(const QString &field) const
{
    // Columns without a field show the row number and are skipped, so an empty name finds none of
    // them.
    for (int i = 0; i < m_columns.size(); ++i)
        if (!m_columns[i].field.isEmpty() && m_columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

// The count as it is now, against which onReset and onDraftState bring m_rows up to date. With 5
// stored rows and a new record pending it is 6.
int DataSetModel::liveRowCount() const
{
    if (!m_ds.isOpen())
        return 0;
    return m_ds.recordCount() + (adding() ? 1 : 0);
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns.size())
        return {};
    const Column &col = m_columns[index.column()];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(col.alignment);
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::UserRole)
        return {};
    if (col.field.isEmpty())
        return role == Qt::DisplayRole ? QVariant(QString::number(index.row() + 1)) : QVariant();
    // A new row is shown after the stored rows, changes in their row.
    QVariant v;
    try {
        v = m_draft && index.row() == draftRow() ? m_draft->value(col.field) : m_ds.valueAt(index.row(), col.field);
    } catch (const DbError &e) {
        readFailed(e);
        return {};
    }
    if (role != Qt::DisplayRole)
        return v;
    return col.format ? col.format(v) : displayText(v);
}

void DataSetModel::readFailed(const DbError &e) const
{
    if (m_failureTold)
        return;
    // Set before reporting, so that if the report makes a view read again, no second one starts.
    // onReset clears it, and a failure after that is told anew.
    m_failureTold = true;
    reportReadFailure(m_ds, e);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns[section].title) : QVariant();
    return section + 1;
}

QString DataSetModel::displayText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType() == QMetaType::fromType<Money>())
        return value.value<Money>().toString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The stored layout, without the time at exactly midnight.
        QString text = dateTimeToStorage(dt);
        // The nine characters are the blank and 00:00:00, so 2024-03-05 00:00:00 shows as
        // 2024-03-05.
        if (dt.time() == QTime(0, 0))
            text.truncate(text.size() - 9);
        return text;
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return {};
    default:
        return value.toString();
    }
}

void DataSetModel::setCurrentRow(int row)
{
    // The pending row is at recordCount and is turned away here, as the data set has no such row.
    // Returning on the current row also ends the loop when a view answers currentRowChanged by
    // calling back.
    if (!m_ds.isOpen() || row == m_ds.row() || row < 0 || row >= m_ds.recordCount())
        return;
    try {
        m_ds.moveTo(row);
    } catch (const DbError &e) {
        readFailed(e);
    }
}

QString DataSetModel::footerCountText(const QString &unless) const
{
    try {
        return QString::number(m_ds.count(unless));
    } catch (const DbError &e) {
        readFailed(e);
        return {};
    }
}

QVariant DataSetModel::footerSum(const QString &field, const QString &unless) const
{
    try {
        return m_ds.sum(field, unless);
    } catch (const DbError &e) {
        // The invalid value becomes an empty text in footerSumText, so a failed sum is not
        // mistaken for zero.
        readFailed(e);
        return {};
    }
}

QString DataSetModel::footerSumText(const QString &field, const QString &unless) const
{
    return displayText(footerSum(field, unless));
}

void DataSetModel::onReset()
{
    m_failureTold = false;
    beginResetModel();
    m_rows = liveRowCount();
    endResetModel();
    // Emitted after the reset is complete, so that receivers who query the model see the new rows.
    emit footersChanged();
    emit currentRowChanged(m_ds.row());
}

// A changed field may feed calculated and lookup fields: the whole row.
void DataSetModel::onDraftValue()
{
    if (m_rows == 0 || m_columns.isEmpty())
        return;
    // The draft's row may not be in m_rows yet when a value changes; an index for it would then be
    // invalid.
    const int row = draftRow();
    if (row < 0 || row >= m_rows)
        return;
    emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

// The pending row of a new record comes and goes with its draft.
void DataSetModel::onDraftState()
{
    // Tells what happened from the difference to m_rows. With 5 stored rows, a starting insert
    // gives 6 against 5 and adds row 5; when it is dropped, 5 against 6 removes row 5. Larger
    // differences, or a set that has been closed, end in a reset.
    const int rows = liveRowCount();
    if (rows == m_rows) {
        // Changes dropped (or stored): the current row shows the stored
        // values again. Changes that start show nothing new yet.
        const int row = m_ds.isOpen() ? m_ds.row() : -1;
        if ((!m_draft || !m_draft->isActive()) && row >= 0 && row < m_rows && !m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        return;
    }
    if (rows == m_rows + 1) {
        beginInsertRows({}, m_rows, m_rows);
        m_rows = rows;
        endInsertRows();
    } else if (rows + 1 == m_rows && m_ds.isOpen()) {
        beginRemoveRows({}, rows, rows);
        m_rows = rows;
        endRemoveRows();
    } else {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
}

} // namespace bv::server::data
