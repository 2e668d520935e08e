#include "server/data/datasetmodel.h"

#include "common/log/problemlog.h"

namespace bv::data {

DataSetModel::DataSetModel(DataSet &ds, QObject *parent) : QAbstractTableModel(parent), m_ds(ds)
{
    m_rows = liveRowCount();
    connect(&m_ds, &DataSet::contentsReset, this, &DataSetModel::onReset);
    connect(&m_ds, &DataSet::dataChanged, this, &DataSetModel::onFieldChanged);
    connect(&m_ds, &DataSet::stateChanged, this, &DataSetModel::onStateChanged);
    connect(&m_ds, &DataSet::afterScroll, this, [this] { emit currentRowChanged(m_ds.row()); });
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
    for (int i = 0; i < m_columns.size(); ++i)
        if (!m_columns[i].field.isEmpty() && m_columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::liveRowCount() const
{
    if (!m_ds.isOpen())
        return 0;
    return m_ds.recordCount() + (m_ds.state() == DataSetState::Insert ? 1 : 0);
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
    // The pending row of an insert is shown after the stored rows.
    const bool pending = m_ds.state() == DataSetState::Insert && index.row() == m_ds.recordCount();
    QVariant v;
    try {
        v = pending ? m_ds.value(col.field) : m_ds.valueAt(index.row(), col.field);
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
    m_failureTold = true;
    const QString what = m_ds.tableName().isEmpty() ? QStringLiteral("查询") : m_ds.tableName();
    bv::log::report(QStringLiteral("读取列表数据失败（%1）：%2").arg(what, e.message()));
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
    if (!m_ds.isOpen() || row == m_ds.row() || row < 0 || row >= m_ds.recordCount())
        return;
    try {
        m_ds.moveTo(row); // may post a pending row first
    } catch (const DbError &e) {
        readFailed(e);
    }
}

QVariant DataSetModel::footerSum(const QString &field) const
{
    try {
        return m_ds.sum(field);
    } catch (const DbError &e) {
        readFailed(e);
        return {};
    }
}

QString DataSetModel::footerSumText(const QString &field) const
{
    return displayText(footerSum(field));
}

void DataSetModel::onReset()
{
    m_failureTold = false;
    beginResetModel();
    m_rows = liveRowCount();
    endResetModel();
    emit footersChanged();
    emit currentRowChanged(m_ds.row());
}

// A changed field may feed calculated and lookup fields: the whole row.
void DataSetModel::onFieldChanged(const QString &)
{
    if (m_rows == 0 || m_columns.isEmpty())
        return;
    const int row = m_ds.state() == DataSetState::Insert ? m_ds.recordCount() : m_ds.row();
    if (row < 0 || row >= m_rows)
        return;
    emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void DataSetModel::onStateChanged(DataSetState)
{
    const int rows = liveRowCount();
    if (rows == m_rows)
        return;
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

} // namespace bv::data
