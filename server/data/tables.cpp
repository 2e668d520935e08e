#include "server/data/tables.h"

#include <memory>

namespace bv::data {

namespace {

void reopen(DataSet &ds)
{
    ds.close();
    ds.open();
}

} // namespace

void Tables::addSaleFields(DataSet &ds)
{
    ds.addLookupField(QStringLiteral("SGNAME"), QStringLiteral("SGID"), QStringLiteral("Goods"),
                      QStringLiteral("GID"), QStringLiteral("GNAME"));
    ds.addLookupField(QStringLiteral("SGUNIT"), QStringLiteral("SGID"), QStringLiteral("Goods"),
                      QStringLiteral("GID"), QStringLiteral("GUNIT"));
    ds.addLookupField(QStringLiteral("SGPRICE"), QStringLiteral("SGID"), QStringLiteral("Goods"),
                      QStringLiteral("GID"), QStringLiteral("GPRICE"));
    // An order whose goods is gone has no price and an amount of 0.
    ds.addCalcField(
        QStringLiteral("SSUM"), FieldType::Currency,
        [](const RecordView &r) {
            const QVariant price = r.value(QStringLiteral("SGPRICE"));
            const qint64 count = r.value(QStringLiteral("SCOUNT")).toLongLong();
            return QVariant::fromValue(price.isNull() ? Money{} : price.value<Money>() * count);
        },
        QStringLiteral("COALESCE(SCOUNT * SGPRICE, 0)"));
}

void Tables::addTimingFields(DataSet &ds)
{
    ds.addCalcField(
        QStringLiteral("TTIME"), FieldType::Text,
        [](const RecordView &r) {
            return QVariant(r.value(QStringLiteral("THOUR")).toString() + QLatin1Char(':')
                            + r.value(QStringLiteral("TMINUTE")).toString());
        },
        QStringLiteral("COALESCE(THOUR, '') || ':' || COALESCE(TMINUTE, '')"));
}

Tables::Tables(Database &db, QObject *parent)
    : QObject(parent), m_db(db), tOnLine(db, this), tCall(db, this), tRejectCall(db, this),
      tGoods(db, this), tSale(db, this), tTiming(db, this), tMusic(db, this), qCallToday(db, this),
      qSaleNo(db, this), qSaleYes(db, this)
{
    tOnLine.setTable(QStringLiteral("OnLine"));
    tCall.setTable(QStringLiteral("Call"));
    tRejectCall.setTable(QStringLiteral("RejectCall"));
    tGoods.setTable(QStringLiteral("Goods"));
    tSale.setTable(QStringLiteral("Sale"));
    tTiming.setTable(QStringLiteral("Timing"));
    tMusic.setTable(QStringLiteral("Music"));
    qCallToday.setQuery(QString::fromUtf8(kCallTodaySql), {}, QStringLiteral("Call"));
    qSaleNo.setQuery(QString::fromUtf8(kSaleNoSql), {}, QStringLiteral("Sale"));
    qSaleYes.setQuery(QString::fromUtf8(kSaleYesSql), {}, QStringLiteral("Sale"));
    qCallToday.setOrder(QString::fromUtf8(kCallTodayOrder));
    qSaleNo.setOrder(QString::fromUtf8(kSaleTodayOrder));
    qSaleYes.setOrder(QString::fromUtf8(kSaleTodayOrder));
    addSaleFields(tSale);
    addSaleFields(qSaleNo);
    addSaleFields(qSaleYes);
    addTimingFields(tTiming);

    // Today's lists open with their tables.
    connect(&tCall, &DataSet::afterOpen, this, [this] { reopen(qCallToday); });
    connect(&tSale, &DataSet::afterOpen, this, [this] {
        reopen(qSaleNo);
        reopen(qSaleYes);
    });

    // ... and follow every change made through any view of the table.
    auto callChanged = [this](DataSet *source) {
        if (qCallToday.isOpen())
            qCallToday.requery();
        if (source != &tCall && tCall.isOpen())
            tCall.refresh();
    };
    connect(&tCall, &DataSet::afterPost, this, [=, this] { callChanged(&tCall); });
    connect(&tCall, &DataSet::afterDelete, this, [=, this] { callChanged(&tCall); });
    connect(&qCallToday, &DataSet::afterPost, this, [=, this] { callChanged(&qCallToday); });
    connect(&qCallToday, &DataSet::afterDelete, this, [=, this] { callChanged(&qCallToday); });

    for (DataSet *ds : {&tSale, &qSaleNo, &qSaleYes}) {
        connect(ds, &DataSet::afterPost, this, [this, ds] { saleChanged(ds); });
        connect(ds, &DataSet::afterDelete, this, [this, ds] { saleChanged(ds); });
    }
    connect(&tGoods, &DataSet::afterPost, this, &Tables::goodsChanged);
    connect(&tGoods, &DataSet::afterDelete, this, &Tables::goodsChanged);

    for (DataSet *ds : {&qCallToday, &qSaleNo, &qSaleYes})
        followNewRows(*ds);
}

// The listener writes calls and orders with its own statements and only has
// the lists re-read (refresh keeps the current row, which suits a price
// change but not a new call: the desk would go on acting on an older row
// than the one just announced). Every re-read compares the table's highest
// rowid with the one seen at the list's previous reading; when a row was
// added meanwhile the list moves to its newest row. The check runs once the
// re-read is complete (its afterScroll), when the views already show the
// new rows.
void Tables::followNewRows(DataSet &list)
{
    struct Seen {
        qint64 maxRowid = -1;
        bool reread = false;
    };
    auto seen = std::make_shared<Seen>();
    connect(&list, &DataSet::contentsReset, this, [seen] { seen->reread = true; });
    connect(&list, &DataSet::afterScroll, this, [this, &list, seen] {
        if (!seen->reread)
            return;
        seen->reread = false;
        if (!list.isOpen() || list.state() != DataSetState::Browse)
            return;
        const qint64 newest =
            m_db.scalar(QStringLiteral("select max(rowid) from \"%1\"").arg(list.tableName())).toLongLong();
        const bool added = seen->maxRowid >= 0 && newest > seen->maxRowid;
        seen->maxRowid = newest;
        if (added && list.row() != 0)
            list.first();
    });
}

void Tables::saleChanged(DataSet *source)
{
    if (qSaleNo.isOpen())
        qSaleNo.requery();
    if (qSaleYes.isOpen())
        qSaleYes.requery();
    if (source != &tSale && tSale.isOpen())
        tSale.refresh();
}

void Tables::goodsChanged()
{
    for (DataSet *ds : {&tSale, &qSaleNo, &qSaleYes})
        if (ds->isOpen())
            ds->refresh();
}

void Tables::closeAll()
{
    for (DataSet *ds : {&qCallToday, &qSaleNo, &qSaleYes, &tOnLine, &tCall, &tRejectCall, &tGoods,
                        &tSale, &tTiming, &tMusic})
        ds->close();
}

void Tables::openAll()
{
    closeAll();
    for (DataSet *ds : {&tOnLine, &tCall, &tRejectCall, &tGoods, &tSale, &tTiming, &tMusic})
        ds->open();
}

} // namespace bv::data
