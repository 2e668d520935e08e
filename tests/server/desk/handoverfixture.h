#pragma once
// The shift-report suites' desk: the record pages' database with a goods
// catalogue, orders settled as the desk settles them, and the report's
// lines as text.

#include "server/data/handovertable.h"
#include "tests/server/desk/deskrecordsfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace bv::server::desk::test {

struct ShiftDesk : Desk {
    ShiftDesk()
    {
        goods("G0000000001", "饮料", "可乐", "2.5", "瓶");
        goods("G0000000002", "副食", "薯片", "3.3", "包");
    }
    // An order placed at `when`, settled as given.
    enum Settle { Open, Confirmed, Refused };
    QString order(const QString &gid, int count, const QDateTime &when, Settle s = Confirmed)
    {
        const QString sid = sale(gid, count, "10.0.0.7", when, s == Confirmed);
        if (s == Refused)
            db->exec("update Sale set SREFUSED=1 where SID=?", {sid});
        return sid;
    }
    void confirmLater(const QString &sid) { db->exec("update Sale set SCONFIRM=1 where SID=?", {sid}); }
    QString stampOf(const QString &sid) { return db->scalar("select SHANDOVER from Sale where SID=?", {sid}).toString(); }
};

// "name|unit|price|quantity|amount" per line.
inline QStringList lineTexts(const bv::server::data::Handover &h)
{
    QStringList out;
    for (const auto &l : h.lines)
        out << QStringList{l.name, l.unit, l.price.isNull() ? QString() : l.price.value<bv::server::data::Money>().toString(),
                           QString::number(l.quantity), l.amount.toString()}
                   .join(u'|');
    return out;
}

// A spreadsheet read back by xlrd: sheets of rows of null, numbers or ["t", text].
inline QJsonArray readBook(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BV_XLSDUMP), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

inline QJsonArray bookRow(const QJsonArray &book, int row)
{
    return book.at(0).toObject().value("rows").toArray().at(row).toArray();
}

inline QJsonValue textCell(const QString &s) { return QJsonArray{"t", s}; }

} // namespace bv::server::desk::test
