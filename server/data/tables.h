#pragma once
// The server's data sets: the seven editable tables and today's lists.
// Owned by the server program. All are closed (empty) until the first
// openAll(), which the listener's start runs after the clean-up.
//
// Every post or delete on tCall re-runs qCallToday; every post or delete on
// tSale, qSaleNo or qSaleYes (confirming edits qSaleNo) re-runs qSaleNo and
// qSaleYes (each then on its first, newest row) and refreshes the other
// Sale views. A post or delete on tGoods refreshes the Sale views so their
// looked-up names, units and prices follow the catalogue.
//
// Sale views carry SGNAME, SGUNIT, SGPRICE (looked up in Goods by
// SGID = GID) and SSUM = SCOUNT x SGPRICE (money); Timing carries
// TTIME = THOUR + ":" + TMINUTE.

#include "server/data/dataset.h"

#include <QObject>

namespace bv::data {

class Tables : public QObject {
    Q_OBJECT
public:
    explicit Tables(Database &db, QObject *parent = nullptr);

    static constexpr const char *kCallTodaySql =
        "select * from call where (datediff('d',cdate,now())=0)  order by cdate desc";
    static constexpr const char *kSaleNoSql =
        "select * from sale where (datediff('d',sdate,now())=0)  and (not sconfirm) order by sdate desc";
    static constexpr const char *kSaleYesSql =
        "select * from sale where (datediff('d',sdate,now())=0)  and sconfirm order by sdate desc";

    // Closes every data set and opens them again in the order OnLine, Call,
    // RejectCall, Goods, Sale, Timing, Music; opening Call opens qCallToday,
    // opening Sale opens qSaleNo and qSaleYes. Throws DbError; data sets
    // opened before the failing one stay open.
    void openAll();
    void closeAll();
    bool isOpen() const { return tOnLine.isOpen(); }

    Database &database() const { return m_db; }
    // Adds SGNAME, SGUNIT, SGPRICE and SSUM to a data set over Sale (for
    // other views of the table).
    static void addSaleFields(DataSet &ds);
    static void addTimingFields(DataSet &ds);

private:
    Database &m_db;

public:
    DataSet tOnLine;
    DataSet tCall;
    DataSet tRejectCall;
    DataSet tGoods;
    DataSet tSale;
    DataSet tTiming;
    DataSet tMusic;
    DataSet qCallToday;
    DataSet qSaleNo;
    DataSet qSaleYes;

private:
    void saleChanged(DataSet *source);
    void goodsChanged();
};

} // namespace bv::data
