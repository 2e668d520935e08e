// The call history over a big Call table: open the data set and narrow it
// to a date range, against a plain SELECT COUNT(*) with the same condition.
// Then the history as the desk browses it (CallHistoryBrowser over the
// data set): a week's list sorted by machine name, sorted by date reversed,
// and searched by machine name, each timed to its first screen of rows
// against SELECT COUNT(*) with the same conditions (goal: 5 times).
// Also the cost of dates when reading a long list through a data set: the
// same 100,000 rows read and shown once with CDATE declared DATETIME (each
// value turned into a local QDateTime and formatted) and once declared TEXT
// (the stored text as it is). Prints the peak resident memory as well.

#include "server/data/calltable.h"
#include "server/data/dataset.h"
#include "server/data/datasetmodel.h"
#include "server/desk/core/historybrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

using namespace bv::server::data;

static constexpr int kRows = 1000000;
static constexpr int kListRows = 100000;

static qint64 peakKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// One transaction, one prepared statement: a call every 30 s from
// 2023-07-01 on (about 347 days). Date texts are built by hand: formatting
// a million QDateTimes would take longer than the inserts.
static void generate(const QString &home)
{
    auto db = Database::openHome(home);
    db->exec("PRAGMA cache_size=-262144");
    db->begin();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db->handle(), "INSERT INTO Call (CID, CHOST, CIP, CTYPE, CDATE) VALUES (?, ?, ?, '呼叫网管', ?)",
                       -1, &st, nullptr);
    const QDate first(2023, 7, 1);
    char cid[16], host[8], ip[20], when[24];
    for (int i = 0; i < kRows; ++i) {
        const qint64 secs = qint64(i) * 30;
        const QDate d = first.addDays(secs / 86400);
        const int s = int(secs % 86400);
        std::snprintf(cid, sizeof cid, "C%010d", i + 1);
        std::snprintf(host, sizeof host, "a%03d", i % 120);
        std::snprintf(ip, sizeof ip, "192.168.0.%d", i % 120 + 1);
        std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), s / 3600,
                      s / 60 % 60, s % 60);
        sqlite3_bind_text(st, 1, cid, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, host, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, ip, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, when, -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // The first rows again, in two tables that differ only in the declared
    // type of CDATE.
    for (const char *type : {"DATETIME", "TEXT"}) {
        const QString table = QStringLiteral("List") + QLatin1String(type);
        db->exec(QStringLiteral("CREATE TABLE %1 (CID TEXT, CHOST TEXT, CIP TEXT, CTYPE TEXT, CDATE %2)")
                     .arg(table, QLatin1String(type)));
        db->exec(QStringLiteral("INSERT INTO %1 SELECT CID, CHOST, CIP, CTYPE, CDATE FROM Call WHERE rowid <= ?")
                     .arg(table), {kListRows});
    }
    db->commit();
    db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Reads every row of a table through a data set and its model, taking the
// display text of each shown column, as an export or a long scroll does.
// Returns milliseconds (-1 when the rows are not all there); lastRow
// receives the texts of the last row.
static double readList(Database &db, const QString &table, QStringList *lastRow)
{
    QElapsedTimer t;
    t.start();
    DataSet ds(db);
    ds.setTable(table);
    DataSetModel model(ds);
    model.addColumn("CHOST", "机号");
    model.addColumn("CTYPE", "呼叫类型");
    model.addColumn("CDATE", "呼叫时间");
    ds.open();
    qint64 chars = 0;
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r) {
        texts.clear();
        for (int c = 0; c < model.columnCount(); ++c)
            texts << model.data(model.index(r, c)).toString();
        for (const QString &s : std::as_const(texts))
            chars += s.size();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (lastRow)
        *lastRow = texts;
    if (model.rowCount() != kListRows || chars == 0)
        return -1;
    return ms;
}

// The first screen of the call history's list: 40 rows of every column,
// as the grid reads them. Returns the texts' length (0: nothing shown).
// The call history window's columns.
static void addHistoryColumns(DataSetModel &model)
{
    model.addColumn({}, "序号");
    model.addColumn("CHOST", "机号");
    model.addColumn("CTYPE", "呼叫类型");
    model.addColumn("CDATE", "呼叫时间");
}

static qint64 firstScreen(const DataSetModel &model)
{
    qint64 chars = 0;
    for (int r = 0; r < 40 && r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            chars += model.data(model.index(r, c)).toString().size();
    return chars;
}

struct BrowseCase {
    const char *name;
    QDate begin, end;    // the searched days
    QString host;        // the machine-name box ("" = none)
    int sortColumn;      // grid column clicked (-1 = stored order)
    bool descending;
    bool timeSearch;     // timed: "查询" (else the title click after it)
};

// One row of the browsing table: the data set open on the whole table as
// the window finds it, then the search, then the sort; either the search
// or the sort click is timed, with the first screen it brings. Baseline:
// SELECT COUNT(*) with the search's conditions. Returns {ms, baseline ms}.
static std::pair<double, double> browse(Database &db, const BrowseCase &bc, int runs, QString *error)
{
    const QDate begin = bc.begin, end = bc.end;
    using bv::server::desk::callHistoryFilter;
    QList<double> ms, base;
    QElapsedTimer t;
    for (int run = 0; run < runs; ++run) {
        const auto f = callHistoryFilter(begin, end, bc.host);
        t.restart();
        const qint64 count = db.scalar("select count(*) from Call where " + f.where, f.params).toLongLong();
        base << t.nsecsElapsed() / 1e6;

        DataSet calls(db);
        calls.setTable("Call");
        CallTable table(db);
        bv::server::desk::CallHistoryBrowser h(calls, table);
        DataSetModel model(calls);
        addHistoryColumns(model);
        calls.open();
        qint64 shown = 0;
        if (bc.timeSearch) {
            if (bc.sortColumn >= 0)
                h.setSort(bc.sortColumn, bc.descending);
            t.restart();
            h.actSearch(begin, end, bc.host);
            shown = firstScreen(model);
        } else {
            h.actSearch(begin, end, bc.host);
            t.restart();
            h.setSort(bc.sortColumn, bc.descending);
            shown = firstScreen(model);
        }
        ms << t.nsecsElapsed() / 1e6;
        if (calls.recordCount() != count || shown == 0) {
            *error = QStringLiteral("%1: %2 rows listed, %3 counted").arg(QLatin1String(bc.name)).arg(calls.recordCount()).arg(count);
            return {-1, -1};
        }
        const QString first = calls.valueAt(0, "CHOST").toString(), second = calls.valueAt(1, "CHOST").toString();
        if (bc.sortColumn == 1 && calls.recordCount() > 1 && (bc.descending ? first < second : first > second)) {
            *error = QStringLiteral("%1: not sorted").arg(QLatin1String(bc.name));
            return {-1, -1};
        }
    }
    std::sort(ms.begin(), ms.end());
    std::sort(base.begin(), base.end());
    return {ms[ms.size() / 2], base[base.size() / 2]};
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    // Generated in a child process, so the peak memory below is the
    // browsing's own.
    const pid_t child = fork();
    if (child == 0) {
        generate(dir.path());
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("generating failed\n");
        return 1;
    }
    std::printf("generate_rows: %d in %.0f ms\n", kRows, t.nsecsElapsed() / 1e6);
    auto db = Database::openHome(dir.path());
    const qint64 kbAfterOpen = peakKb();

    const QString filter = "(cdate>= ?) and (cdate<=?)";
    const QVariantList range = {QString("2024-03-01 00:00:00"), QString("2024-03-07 23:59:59")};

    // Each step is run kRuns times on fresh objects; the median is shown,
    // as the machine is shared and single runs are noisy.
    constexpr int kRuns = 7;
    auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    db->scalar("select count(*) from Call"); // warm the page cache
    QList<double> base, fullCount, open, filtered, scroll;
    qint64 count = 0;
    for (int run = 0; run < kRuns; ++run) {
        t.restart();
        count = db->scalar("select count(*) from Call where " + filter, range).toLongLong();
        base << t.nsecsElapsed() / 1e6;
        t.restart();
        db->scalar("select count(*) from Call");
        fullCount << t.nsecsElapsed() / 1e6;

        // The history window: open the whole table, narrow it, and show the
        // first screen of rows through the model.
        t.restart();
        DataSet calls(*db);
        calls.setTable("Call");
        DataSetModel model(calls);
        addHistoryColumns(model);
        calls.open();
        open << t.nsecsElapsed() / 1e6;
        t.restart();
        calls.setFilter(filter, range);
        calls.setFiltered(true);
        QString shown;
        for (int r = 0; r < 40 && r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                shown += model.data(model.index(r, c)).toString();
        filtered << t.nsecsElapsed() / 1e6;
        if (calls.recordCount() != count) {
            std::printf("mismatch: %d rows shown, %lld counted\n", calls.recordCount(), count);
            return 1;
        }
        // To the end of the whole table and back a screen.
        calls.setFiltered(false);
        t.restart();
        calls.last();
        for (int i = 0; i < 40; ++i)
            calls.prior();
        scroll << t.nsecsElapsed() / 1e6;
    }

    // Long list with and without date conversion.
    QList<double> withDates, withoutDates;
    QStringList lastDated, lastText;
    for (int run = 0; run < 5; ++run) {
        withoutDates << readList(*db, "ListTEXT", &lastText);
        withDates << readList(*db, "ListDATETIME", &lastDated);
    }
    if (lastDated != lastText || median(withDates) < 0 || median(withoutDates) < 0) {
        std::printf("list mismatch: %s / %s\n", qPrintable(lastDated.join('|')), qPrintable(lastText.join('|')));
        return 1;
    }

    const double baseMs = median(base), fullCountMs = median(fullCount), openMs = median(open),
                 filterMs = median(filtered), scrollMs = median(scroll);

    std::printf("range_count_baseline_ms: %.2f (ratio 1.00)\n", baseMs);
    std::printf("history_filter_first_screen_ms: %.2f (ratio %.2f)\n", filterMs, filterMs / baseMs);
    std::printf("history_open_and_filter_ms: %.2f (ratio %.2f)\n", openMs + filterMs, (openMs + filterMs) / baseMs);
    std::printf("full_count_baseline_ms: %.2f (ratio 1.00)\n", fullCountMs);
    std::printf("history_open_ms: %.2f (ratio %.2f)\n", openMs, openMs / fullCountMs);
    std::printf("scroll_to_end_ms: %.2f (ratio %.2f)\n", scrollMs, scrollMs / fullCountMs);
    std::printf("list_rows_text_dates_ms: %.1f (ratio 1.00; %d rows, CDATE as stored text)\n",
                median(withoutDates), kListRows);
    std::printf("list_rows_local_dates_ms: %.1f (ratio %.2f; CDATE as local date-times, formatted)\n",
                median(withDates), median(withDates) / median(withoutDates));
    // The history as the desk browses it: a week (and a quarter), then
    // sorted or searched.
    const QDate weekBegin(2024, 3, 1), weekEnd(2024, 3, 7);
    const BrowseCase cases[] = {
        {"history_week_sorted_by_machine", weekBegin, weekEnd, {}, 1, false, false},
        {"history_week_sorted_by_date_reversed", weekBegin, weekEnd, {}, 3, true, false},
        {"history_week_searched_by_machine", weekBegin, weekEnd, QStringLiteral("A01"), -1, false, true},
        {"history_week_searched_while_sorted_by_machine", weekBegin, weekEnd, QStringLiteral("A01"), 1, false, true},
        {"history_quarter_sorted_by_machine", QDate(2024, 1, 1), QDate(2024, 3, 31), {}, 1, false, false},
    };
    for (const BrowseCase &bc : cases) {
        QString error;
        const auto [ms, baseline] = browse(*db, bc, kRuns, &error);
        if (ms < 0) {
            std::printf("%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s_ms: %.2f (baseline count %.2f ms, ratio %.2f, goal 5.00)\n", bc.name, ms, baseline,
                    ms / baseline);
    }
    std::printf("rows_in_range: %lld of %d\n", count, kRows);
    std::printf("peak_memory_kb: %lld (ratio %.2f to the process after opening the file, %lld)\n", peakKb(),
                double(peakKb()) / kbAfterOpen, kbAfterOpen);
    return 0;
}
