#pragma once
// The server's data sets: the seven tables and today's lists, and the desk's
// writers of the tables whose lists hang together (calls, sales, goods,
// rejectCalls). Owned by the server program. All data sets are closed
// (empty) until the first openAll(), which the listener's start runs after
// the clean-up.
//
// Today's lists are newest first; calls or orders of the same second follow
// their record numbers (CID, SID), so "the newest row" is always one row.
//
// Every write through `calls` re-runs qCallToday and re-reads tCall; every
// write through `sales` (confirming an order, deleting one in the history)
// re-runs qSaleNo and qSaleYes and re-reads tSale. A list that runs again
// stands on its first, newest row. The same holds for rows that others (the
// listener, with table classes of its own) write into Call or Sale and then
// have the lists read again with refresh(): a re-read that finds a row added
// to the table moves the list to its newest row, so the desk always acts on
// the row it sees selected after the latest call or order. A re-read that
// brings no new row keeps the current row. A write through `goods` re-reads
// tGoods and the Sale views so their looked-up names, units and prices
// follow the catalogue; one through `rejectCalls` re-reads tRejectCall. A
// re-read that fails goes to the problem log; the write stands.
//
// Call views carry CSTATE, whether the call is still open.
//
// Sale views carry SGNAME, SGUNIT, SGPRICE (looked up in Goods by
// SGID = GID) and SSUM = SCOUNT x SGPRICE (money); Timing carries
// TTIME = THOUR + ":" + TMINUTE.

#include "server/data/calltable.h"
#include "server/data/dataset.h"
#include "server/data/goodstable.h"
#include "server/data/rejectcalltable.h"
#include "server/data/saletable.h"

#include <QObject>

namespace bv::server::data {

class Tables : public QObject {
    Q_OBJECT
public:
    explicit Tables(Database &db, QObject *parent = nullptr);

    static constexpr const char *kCallTodaySql =
        "select * from call where (datediff('d',cdate,now())=0)  order by cdate desc";
    static constexpr const char *kSaleNoSql =
        "select * from sale where (datediff('d',sdate,now())=0)  and (not sconfirm) and (not srefused)"
        " order by sdate desc";
    static constexpr const char *kSaleYesSql =
        "select * from sale where (datediff('d',sdate,now())=0)  and sconfirm order by sdate desc";
    // The order today's lists are read in: the statements' own, with the
    // record number breaking ties.
    static constexpr const char *kCallTodayOrder = "CDATE desc, CID desc";
    static constexpr const char *kSaleTodayOrder = "SDATE desc, SID desc";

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
    // Adds CSTATE ("未处理" / "已处理") to a data set over Call.
    static void addCallFields(DataSet &ds);

signals:
    // A write through one of the table classes below took effect and the
    // lists have read it.
    void written();

private:
    Database &m_db;

public:
    CallTable calls;
    SaleTable sales;
    GoodsTable goods;
    RejectCallTable rejectCalls;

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
    void runAgain(std::initializer_list<DataSet *> lists, bool fromFirst);
    void followNewRows(DataSet &list);
};

} // namespace bv::server::data
