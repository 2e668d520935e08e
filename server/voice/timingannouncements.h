#pragma once
// Timed announcements: the rules of the timing page over the Timing table
// and the minute timer that plays the entry whose time has come.
//
// The page is "adding" (its grid disabled) from Add until a successful Save
// or a confirmed Delete. Editors are bound to the current row: a change made
// while browsing starts changing the row. The row being added or changed is
// a draft until Save stores it through the Timing table class; moving to
// another row stores a changed one as Save would (without the time check),
// or drops it when nothing was changed.

#include "server/data/dataset.h"
#include "server/data/rowdraft.h"
#include "server/data/timingtable.h"
#include "server/voice/announcer.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>

namespace bv::server::voice {

class TimingAnnouncements : public QObject {
    Q_OBJECT
public:
    // tTiming: the Timing table's data set (opened by the listener's start);
    // it follows the writes made here.
    TimingAnnouncements(bv::server::data::Database &db, bv::server::data::DataSet &tTiming,
                        bv::server::voice::Announcer &announcer, QObject *parent = nullptr);

    bv::server::data::DataSet &dataSet() const { return m_ds; }
    // The row being added or changed (for the grid's pending row).
    const bv::server::data::RowDraft &draft() const { return m_draft; }

    // ---- the minute timer (timTiming)
    // The switch "是否启用定时播音": on arms the timer for the next whole
    // minute of the desk's clock (Database::now()), off stops it. Each check
    // arms it again for the minute after the one it saw, so a late, early
    // or stepped check never loses a minute. An announcement already
    // playing goes on.
    void setTimerEnabled(bool on);
    bool timerEnabled() const { return m_enabled; }
    QTimer &timer() { return m_timer; }
    // One check at the given local time. Every minute after the last one
    // checked, up to that of `now`, is played once: the first entry, in
    // table order, at that hour and minute. A gap of more than
    // kCatchUpMinutes is a clock step, not a late check: only the minute of
    // `now` is played and the entries missed are reported. A clock set back
    // replays nothing. Returns the last row played, or -1.
    int tick(const QDateTime &now);
    static constexpr int kCatchUpMinutes = 10;
    // The longest the timer waits (a whole minute).
    static constexpr int kIntervalMs = 60000;

    // ---- page actions
    void addEntry();
    // Deletes the current row (or drops the row being added); the page has
    // asked first. True when something was deleted or dropped.
    bool deleteEntry();
    // Checks and stores the row being added or changed. False (with
    // refused() told why) when the name or the file is empty, or when a new
    // entry's time is already taken.
    bool saveEntry();
    // Sets the current row's sound file (after the file dialog).
    void setEntryFile(const QString &path);
    // Plays the current row's file (saved or not) at once.
    void playEntry();

    // Editor changes: put the current row into editing when browsing.
    void setName(const QString &name);
    void setHour(const QString &hour);
    void setMinute(const QString &minute);

    // The editors' texts: the current row (or the row being added).
    QString name() const;
    QString hour() const;
    QString minute() const;
    QString soundFile() const;

    // "adding" (a new row is pending): the grid is disabled.
    bool adding() const;
    // Availability of the page's actions and editors.
    bool canAdd() const;
    bool canSave() const;
    bool canDelete() const;
    bool editorsReadOnly() const { return !canDelete(); }

    // Rows whose hour and minute are those given (the clash check).
    int countAt(const QString &hour, const QString &minute) const;
    // The folder the file dialog opens in: "Sound" under the home.
    static QString soundFolder(const QString &homeDir);

    static QStringList hours();   // "00" .. "23"
    static QStringList minutes(); // "00" .. "59"

signals:
    void addingChanged(bool adding);
    // The editors' texts may have changed (a row started, stored or
    // dropped, a field set).
    void rowChanged();
    // Save was refused, also when moving on from a changed row; the text
    // says why, for the desk to show.
    void refused(const QString &text);
    // A request was made for this file (timer or Play now).
    void played(const QString &soundFile);
    // The minute timer has checked the desk's clock (at `now`).
    void checked(const QDateTime &now);

private:
    void arm();
    int playMinute(const QDateTime &minute);
    void reportMissed(const QDateTime &from, const QDateTime &to) const;
    void setField(const QString &field, const QString &value);
    QString text(const QString &field) const;
    bool writable() const;
    // Stores the draft through the table class and ends it.
    void store();
    void currentRowMoved();

    bv::server::data::Database &m_db;
    bv::server::data::DataSet &m_ds;
    bv::server::data::TimingTable m_table;
    bv::server::data::RowDraft m_draft;
    bv::server::voice::Announcer &m_announcer;
    QTimer m_timer;
    bool m_adding = false; // as last signalled
    bool m_enabled = false;
    QDateTime m_lastChecked; // the last minute checked (seconds cut off)
};

} // namespace bv::server::voice
