#include "server/data/tables.h"

#include <memory>

namespace bv::server::data {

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
    // The price the order arrived at; an order stored before prices were
    // kept reads the goods' present price.
    ds.addLookupField(QStringLiteral("SGPRICE"), QStringLiteral("SGID"), QStringLiteral("Goods"),
                      QStringLiteral("GID"), QStringLiteral("GPRICE"), QStringLiteral("SPRICE"));
    // An order without a kept price whose goods is gone has no price and an
    // amount of 0.
    ds.addCalcField(
        QStringLiteral("SSUM"), FieldType::Currency,
        [](const RecordView &r) {
            const QVariant price = r.value(QStringLiteral("SGPRICE"));
            const qint64 count = r.value(QStringLiteral("SCOUNT")).toLongLong();
            return QVariant::fromValue(price.isNull() ? Money{} : price.value<Money>() * count);
        },
        QStringLiteral("COALESCE(SCOUNT * SGPRICE, 0)"));
    // What became of the order, in the desk's words.
    ds.addCalcField(
        QStringLiteral("SSTATE"), FieldType::Text,
        [](const RecordView &r) {
            if (r.value(QStringLiteral("SCONFIRM")).toBool())
                return QVariant(QStringLiteral("已确认"));
            return QVariant(r.value(QStringLiteral("SREFUSED")).toBool() ? QStringLiteral("已拒绝")
                                                                        : QStringLiteral("未确认"));
        },
        QStringLiteral("CASE WHEN SCONFIRM THEN '已确认' WHEN SREFUSED THEN '已拒绝' ELSE '未确认' END"));
}

void Tables::addCallFields(DataSet &ds)
{
    ds.addCalcField(
        QStringLiteral("CSTATE"), FieldType::Text,
        [](const RecordView &r) {
            return QVariant(r.value(QStringLiteral("CTAKEN")).toBool() ? QStringLiteral("已处理")
                                                                      : QStringLiteral("未处理"));
        },
        QStringLiteral("CASE WHEN CTAKEN THEN '已处理' ELSE '未处理' END"));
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
    : QObject(parent), m_db(db), calls(db, this), sales(db, this), goods(db, this), rejectCalls(db, this),
      tOnLine(db, this), tCall(db, this), tRejectCall(db, this),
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
    // Today's statements compute datediff for every row their table holds,
    // which a desk keeping months of history pays at every start and every
    // re-read. A row of today sorts at or after today's "yyyy-MM-dd" (the
    // statements' now(), one moment per statement), so this filter leaves
    // every row in and lets SQLite read only today's end of the date index.
    qCallToday.setFilter(QStringLiteral("CDATE >= date(now())"));
    qSaleNo.setFilter(QStringLiteral("SDATE >= date(now())"));
    qSaleYes.setFilter(QStringLiteral("SDATE >= date(now())"));
    for (DataSet *ds : {&qCallToday, &qSaleNo, &qSaleYes})
        ds->setFiltered(true);
    qCallToday.setOrder(QString::fromUtf8(kCallTodayOrder));
    qSaleNo.setOrder(QString::fromUtf8(kSaleTodayOrder));
    qSaleYes.setOrder(QString::fromUtf8(kSaleTodayOrder));
    addSaleFields(tSale);
    addSaleFields(qSaleNo);
    addSaleFields(qSaleYes);
    addTimingFields(tTiming);
    addCallFields(tCall);
    addCallFields(qCallToday);

    // Today's lists open with their tables.
    connect(&tCall, &DataSet::afterOpen, this, [this] { reopen(qCallToday); });
    connect(&tSale, &DataSet::afterOpen, this, [this] {
        reopen(qSaleNo);
        reopen(qSaleYes);
    });

    // ... and follow every write of the desk's: the tables' own views read
    // again, today's lists run again, the Sale views look the catalogue up
    // again.
    connect(&calls, &StoredTable::changed, this, [this] { runAgain({&qCallToday}, true); });
    connect(&sales, &StoredTable::changed, this, [this] { runAgain({&qSaleNo, &qSaleYes}, true); });
    connect(&goods, &StoredTable::changed, this, [this] { runAgain({&tSale, &qSaleNo, &qSaleYes}, false); });
    tCall.follow(calls);
    tSale.follow(sales);
    tGoods.follow(goods);
    tRejectCall.follow(rejectCalls);
    for (StoredTable *t : std::initializer_list<StoredTable *>{&calls, &sales, &goods, &rejectCalls})
        connect(t, &StoredTable::changed, this, &Tables::written);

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
        if (!list.isOpen())
            return;
        const qint64 newest =
            m_db.scalar(QStringLiteral("select max(rowid) from \"%1\"").arg(list.tableName())).toLongLong();
        const bool added = seen->maxRowid >= 0 && newest > seen->maxRowid;
        seen->maxRowid = newest;
        if (added && list.row() != 0)
            list.first();
    });
}

// fromFirst: the list runs again and stands on its newest row; otherwise
// it reads its rows again and keeps the current one.
void Tables::runAgain(std::initializer_list<DataSet *> lists, bool fromFirst)
{
    for (DataSet *ds : lists) {
        if (!ds->isOpen())
            continue;
        try {
            if (fromFirst)
                ds->requery();
            else
                ds->refresh();
        } catch (const DbError &e) {
            reportReadFailure(*ds, e);
        }
    }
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

} // namespace bv::server::data
