#pragma once
// The record grid's own table model: maps the grid's columns onto the
// source model's, adds the number column and the row colours, and follows
// the source's changes. Flat tables only; rows are the source's rows one
// to one. Private to the record grid.

#include "server/desk/grid/recordgrid.h"

#include <QAbstractTableModel>
#include <QPersistentModelIndex>

#include <exception>

namespace bv::server::desk {

class RecordGridModel : public QAbstractTableModel {
public:
    explicit RecordGridModel(QObject *parent) : QAbstractTableModel(parent) {}

    void bind(QAbstractItemModel *src, const QList<int> &cols);

    QAbstractItemModel *source() const { return m_src; }
    const QList<int> &columns() const { return m_cols; }
    bool isNumberColumn(int c) const { return c >= 0 && c < m_cols.size() && m_cols[c] < 0; }

    void setTitle(int c, const QString &t)
    {
        if (c < 0 || c >= m_cols.size())
            return;
        m_titles[c] = t;
        m_hasTitle[c] = true;
        emit headerDataChanged(Qt::Horizontal, c, c);
    }

    std::function<QBrush(int)> rowBackground;
    std::function<void()> changed;   // any change that can move footers

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return (parent.isValid() || !m_src) ? 0 : m_src->rowCount();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_cols.size());
    }

    // Every role of the source, plus the row colour. A row-colour callback
    // that throws (a database fault under the list) leaves the colour as is
    // and goes to the problem log: nothing may escape into a paint.
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
    }

    // A callback of the grid failed while painting: told to the problem log
    // once until the source is read again, the grid goes on with what it has.
    void fault(const std::exception &e) const;

private:
    void notify() { if (changed) changed(); }

    void connectSource();

    QPointer<QAbstractItemModel> m_src;
    QList<int> m_cols;
    QList<QString> m_titles;
    QList<bool> m_hasTitle;
    QList<std::pair<QPersistentModelIndex, QPersistentModelIndex>> m_saved;
    bool m_moving = false;
    mutable bool m_faultTold = false;
};

} // namespace bv::server::desk
