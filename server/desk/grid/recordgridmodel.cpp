/*
 * Adapts a source model to the grid's column list, where a negative entry stands for a column the
 * source does not supply. Reads are mapped to the source by row and listed column, and the
 * source's change signals are translated into the adapter's own. Each begin step must be matched
 * by its end step, since views rely on those pairs. Exceptions thrown while cell data is read end
 * here as an empty value and a single report.
 */
#include "server/desk/grid/recordgridmodel.h"

#include "common/log/problemlog.h"

#include <exception>

namespace bv::server::desk {

void RecordGridModel::bind(QAbstractItemModel *src, const QList<int> &cols)
{
    beginResetModel();
    // Cuts the links to the old source, whose later signals would otherwise change a table that no
    // longer shows it.
    if (m_src)
        disconnect(m_src, nullptr, this, nullptr);
    m_src = src;
    m_cols = cols;
    // A source with three columns and no list gives -1, 0, 1, 2. The columns are counted now, at
    // binding.
    if (m_cols.isEmpty() && src) {
        m_cols.append(RecordGrid::kNumberColumn);
        for (int c = 0; c < src->columnCount(); ++c)
            m_cols.append(c);
    }
    // Sized to the column list, because headerData() indexes both lists after checking the section
    // against that list alone.
    m_titles = QList<QString>(m_cols.size());
    m_hasTitle = QList<bool>(m_cols.size(), false);
    if (src)
        connectSource();
    endResetModel();
}

void RecordGridModel::fault(const std::exception &e) const
{
    // A failing callback may be asked again for each cell and repaint, so one report stands for
    // them until the source resets.
    if (m_faultTold)
        return;
    m_faultTold = true;
    bv::common::log::report(QStringLiteral("列表显示出错：") + QString::fromUtf8(e.what()));
}

QVariant RecordGridModel::data(const QModelIndex &index, int role) const
{
    if (!m_src || !index.isValid())
        return {};
    try {
        // Comes before the column mapping, so the number column takes the row colour as well. An
        // empty brush falls through to the source's own background.
        if (role == Qt::BackgroundRole && rowBackground) {
            const QBrush b = rowBackground(index.row());
            if (b.style() != Qt::NoBrush)
                return b;
        }
        const int sc = m_cols.value(index.column(), -1);
        if (sc < 0)
            return {};   // painted by the grid
        if (role == Qt::EditRole)
            role = Qt::DisplayRole;
        return m_src->data(m_src->index(index.row(), sc), role);
    } catch (const std::exception &e) {
        fault(e);
        return {};
    }
}

QVariant RecordGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    if (section < 0 || section >= m_cols.size())
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    // A title set by hand comes first, even for the number column.
    if (m_hasTitle[section])
        return m_titles[section];
    if (m_cols[section] < 0)
        return QStringLiteral("序号");
    return m_src ? m_src->headerData(m_cols[section], Qt::Horizontal, Qt::DisplayRole) : QVariant();
}

void RecordGridModel::connectSource()
{
    auto *s = m_src.data();
    connect(s, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(s, &QAbstractItemModel::modelReset, this, [this] {
        // A reset brings fresh data, so a fault that occurs after it is reported again.
        m_faultTold = false;
        endResetModel();
        notify();
    });
    connect(s, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &p, int first, int last) {
                // Just top-level rows are mirrored, as the grid is flat. The matching end handler
                // makes the same test, so begin and end stay paired.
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
                // beginMoveRows() refuses a target inside the moved block, such as rows 2 to 4
                // moved to 3. The flag records the answer so that rowsMoved closes what was really
                // opened, a move or a reset.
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
                // The whole width of the rows is reported, because the list may reorder or omit
                // source columns: a source range need not be a continuous range here.
                emit dataChanged(index(tl.row(), 0), index(br.row(), int(m_cols.size()) - 1), roles);
                notify();
            });
    connect(s, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o) {
        if (o == Qt::Horizontal && !m_cols.isEmpty())
            emit headerDataChanged(Qt::Horizontal, 0, int(m_cols.size()) - 1);
    });
    connect(s, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        emit layoutAboutToBeChanged();
        // Remember where each persistent index (selection, current row)
        // sits in the source so it follows a re-sort.
        m_saved.clear();
        const auto list = persistentIndexList();
        // Column 0 is enough to track the row in the source; the adapter's own column is kept in
        // the saved index and used again afterwards.
        for (const QModelIndex &i : list)
            m_saved.append({i, QPersistentModelIndex(m_src->index(i.row(), 0))});
    });
    connect(s, &QAbstractItemModel::layoutChanged, this, [this] {
        // If the current row moves from 2 to 5, its index is remapped to row 5 in the same column.
        // A row that has left the source gets an invalid index. This must happen before
        // layoutChanged is emitted, when views read their indexes again.
        for (const auto &[mine, theirs] : std::as_const(m_saved))
            changePersistentIndex(mine, theirs.isValid() ? index(theirs.row(), mine.column())
                                                         : QModelIndex());
        m_saved.clear();
        emit layoutChanged();
        notify();
    });
    connect(s, &QObject::destroyed, this, [this] {
        // The pointer is cleared within a reset, so the views drop their indexes, and data()
        // answers with empty values from then on.
        beginResetModel();
        m_src = nullptr;
        endResetModel();
        notify();
    });
}

} // namespace bv::server::desk
