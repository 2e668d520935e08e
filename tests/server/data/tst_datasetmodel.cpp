// The table model over a data set: columns and display texts, following
// the data set's moves and writes, and a draft shown as it is typed.

#include "server/data/dataset.h"
#include "server/data/datasetmodel.h"
#include "server/data/rowdraft.h"
#include "tests/server/data/anyrows.h"
#include "tests/server/data/testdb.h"

#include <QSignalSpy>
#include <QTest>

using namespace bv::server::data;

// Puts a DataSetModel over a data set and checks what a grid would see: cell texts, row counts,
// footers and the signals that make a view update. Control runs both ways, since setting the
// model's current row moves the data set, and opening, filtering or writing behind the data set
// shows up in the model. A RowDraft given to the model covers the stored rows until it is cleared,
// so storing one takes a fixed order: first hand its changes to the writer, then clear it.
class TestDataSetModel : public QObject {
    Q_OBJECT
private slots:
    void modelColumnsAndTexts();
    void modelFollowsDataSet();
    void modelPendingRow();
};

void TestDataSetModel::modelColumnsAndTexts()
{
    TestDb t;
    t->exec("insert into Goods (GID, GNAME, GPRICE, GHIDE) values ('G1', '可乐', 25000, 1), ('G2', '泡面', 30000, 0)");
    t->exec("insert into Sale (SID, SGID, SDATE, SCONFIRM) values ('S1', 'G1', '2024-06-10 00:00:00', 1), ('S2', 'G1', '2024-06-10 08:05:09', 0)");
    DataSet g(*t);
    g.setTable("Goods");
    g.open();
    DataSetModel m(g);
    // A column without a field name shows the 1-based row number. It has no value behind it, so
    // the edit role returns nothing.
    m.addColumn(QString(), "序号");
    m.addColumn("GNAME", "名称");
    m.addColumn("GPRICE", "价格", {}, Qt::AlignRight | Qt::AlignVCenter);
    // The function given here replaces the standard text of the value; the SCONFIRM column below
    // has none and shows True.
    m.addColumn("GHIDE", "缺货隐藏", [](const QVariant &v) { return v.toBool() ? QString("是") : QString("否"); });
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.columnCount(), 4);
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QString("名称"));
    QCOMPARE(m.data(m.index(1, 0)).toString(), QString("2"));
    QVERIFY(!m.data(m.index(1, 0), Qt::EditRole).isValid());
    QCOMPARE(m.data(m.index(0, 2)).toString(), QString("2.5"));
    // The edit role gives the typed value, where the display role gives its text.
    QCOMPARE(m.data(m.index(0, 2), Qt::EditRole).value<Money>(), Money{25000});
    QCOMPARE(m.data(m.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(m.data(m.index(0, 3)).toString(), QString("是"));
    QCOMPARE(m.data(m.index(1, 3)).toString(), QString("否"));
    QCOMPARE(m.columnOf("gprice"), 2);
    QCOMPARE(m.footerCount(), 2);
    // 25000 + 30000 = 55000 ten-thousandths.
    QCOMPARE(m.footerSumText("GPRICE"), QString("5.5"));

    DataSet s(*t);
    s.setTable("Sale");
    s.open();
    DataSetModel sm(s);
    sm.addColumn("SDATE", "购买时间");
    sm.addColumn("SCONFIRM", "确认");
    // A time of exactly 00:00:00 is left out of the text; the next row shows its time in full.
    QCOMPARE(sm.data(sm.index(0, 0)).toString(), QString("2024-06-10")); // midnight
    QCOMPARE(sm.data(sm.index(1, 0)).toString(), QString("2024-06-10 08:05:09"));
    QCOMPARE(sm.data(sm.index(0, 1)).toString(), QString("True"));
    QCOMPARE(DataSetModel::displayText(QVariant()), QString());
    // Bytes have no text form in a cell and show as empty, like a null.
    QCOMPARE(DataSetModel::displayText(QByteArray("BM")), QString());
}

void TestDataSetModel::modelFollowsDataSet()
{
    TestDb t;
    addCalls(*t, 5, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet ds(*t);
    ds.setTable("Call");
    DataSetModel m(ds);
    m.addColumn("CID", "编号");
    QCOMPARE(m.rowCount(), 0); // closed
    // The spies are set up before open(), or its signals would be missed.
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy current(&m, &DataSetModel::currentRowChanged);
    QSignalSpy footers(&m, &DataSetModel::footersChanged);
    ds.open();
    QCOMPARE(m.rowCount(), 5);
    QVERIFY(resets.size() >= 1);
    QCOMPARE(current.last().at(0).toInt(), 0);

    m.setCurrentRow(3);
    QCOMPARE(ds.recNo(), 4);
    QCOMPARE(current.last().at(0).toInt(), 3);

    ds.setFilter("CID <> ?", {QString("C0000000001")});
    ds.setFiltered(true);
    QCOMPARE(m.rowCount(), 4);
    QCOMPARE(m.data(m.index(0, 0)).toString(), QString("C0000000002"));
    QVERIFY(footers.size() >= 2);
    QCOMPARE(m.footerCount(), 4);

    AnyRows calls = callRows(*t);
    // From here on the data set hears of writes made through calls, so the removal below needs no
    // refresh().
    ds.follow(calls);
    ds.moveTo(1);
    calls.remove(ds.currentRowid());
    QCOMPARE(m.rowCount(), 3);
    // The filter left calls 2 to 5, with call 3 at row 1. Once it is removed, call 4 moves up into
    // row 1 and becomes current.
    QCOMPARE(current.last().at(0).toInt(), 1);

    RowDraft draft(ds);
    m.setDraft(&draft);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    draft.startChanging();
    draft.setValue("CID", "X");
    // Typing into one field reports one change, on the draft's own row, instead of resetting the
    // model.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(m.data(m.index(1, 0)).toString(), QString("X"));
    calls.change(draft.rowid(), draft.changes());
    draft.clear();
    // The same text as before the clear, but now read from the stored row and no longer from the
    // draft.
    QCOMPARE(m.data(m.index(1, 0)).toString(), QString("X"));

    ds.close();
    QCOMPARE(m.rowCount(), 0);
}

void TestDataSetModel::modelPendingRow()
{
    // Two stored calls fill rows 0 and 1, so a draft being added appears as row 2.
    CallsDataSet f(2);
    auto &[t, calls, ds] = f;
    ds.open();
    DataSetModel m(ds);
    m.addColumn("CID", "编号");
    RowDraft draft(ds);
    m.setDraft(&draft);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    draft.startAdding();
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(inserted.size(), 1);
    draft.setValue("CID", "pending");
    QCOMPARE(m.data(m.index(2, 0)).toString(), QString("pending"));
    draft.clear();
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(removed.size(), 1);
    draft.startAdding();
    draft.setValue("CID", "stored");
    calls.add(draft.changes());
    draft.clear();
    // The count is 3 and not 4: the stored row takes the place of the pending one once the draft
    // is cleared.
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.data(m.index(2, 0)).toString(), QString("stored"));
}

// The model is tested without a view, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestDataSetModel)
#include "tst_datasetmodel.moc"
