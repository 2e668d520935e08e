#include "server/voice/timingannouncements.h"

#include "common/log/problemlog.h"

#include <QDir>

namespace bv::server::voice {


namespace {
const QString kTName = QStringLiteral("TNAME");
const QString kTHour = QStringLiteral("THOUR");
const QString kTMinute = QStringLiteral("TMINUTE");
const QString kTSound = QStringLiteral("TSOUND");
const QString kTId = QStringLiteral("TID");

QStringList twoDigits(int count)
{
    QStringList r;
    for (int i = 0; i < count; ++i)
        r << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    return r;
}
} // namespace

TimingAnnouncements::TimingAnnouncements(bv::server::data::Database &db, bv::server::data::DataSet &tTiming,
                                         bv::server::voice::Announcer &announcer, QObject *parent)
    : QObject(parent), m_db(db), m_ds(tTiming), m_table(db), m_draft(tTiming), m_announcer(announcer)
{
    m_ds.follow(m_table);
    // Single-shot to the next whole minute by the desk's clock (the
    // database's now(), which tests set), armed again after each check: a
    // repeating 60 s timer drifts, and a late tick or a clock step would
    // skip a minute.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_enabled)
            return;
        const QDateTime now = m_db.now();
        tick(now);
        arm();
        emit checked(now);
    });
    connect(&m_draft, &bv::server::data::RowDraft::stateChanged, this, [this] {
        const bool now = adding();
        if (now != m_adding) {
            m_adding = now;
            emit addingChanged(now);
        }
        emit rowChanged();
    });
    connect(&m_draft, &bv::server::data::RowDraft::valueChanged, this, &TimingAnnouncements::rowChanged);
    connect(&m_ds, &bv::server::data::DataSet::afterScroll, this, &TimingAnnouncements::currentRowMoved);
}

// Leaving a changed row stores it, as Save does for a change; a row left
// unchanged is dropped. The move has happened already: a failure is told
// through the problem log and the change is dropped.
void TimingAnnouncements::currentRowMoved()
{
    if (!m_draft.isChanging() || m_ds.currentRowid() == m_draft.rowid())
        return;
    const qint64 rowid = m_draft.rowid();
    const QVariantMap changes = m_draft.changes();
    m_draft.clear(); // before the write, which moves the list again
    if (changes.isEmpty())
        return;
    try {
        m_table.change(rowid, changes);
    } catch (const bv::server::data::DbError &e) {
        bv::common::log::report(QStringLiteral("定时播音的修改未能保存：%1").arg(e.deskText()));
    }
}

QStringList TimingAnnouncements::hours() { return twoDigits(24); }
QStringList TimingAnnouncements::minutes() { return twoDigits(60); }

QString TimingAnnouncements::soundFolder(const QString &homeDir)
{
    return QDir(homeDir).filePath(QStringLiteral("Sound"));
}

namespace {
QDateTime minuteOf(const QDateTime &t)
{
    const QTime time = t.time();
    return QDateTime(t.date(), QTime(time.hour(), time.minute()), t.timeSpec());
}
} // namespace

void TimingAnnouncements::setTimerEnabled(bool on)
{
    m_enabled = on;
    if (!on) {
        m_timer.stop();
        return;
    }
    // The minute it is switched on in is not played; checks start with the
    // next one.
    m_lastChecked = minuteOf(m_db.now());
    arm();
}

void TimingAnnouncements::arm()
{
    const QDateTime now = m_db.now();
    const qint64 ms = now.msecsTo(minuteOf(now).addSecs(60));
    m_timer.start(static_cast<int>(qBound<qint64>(1, ms, qint64(kIntervalMs))));
}

int TimingAnnouncements::tick(const QDateTime &now)
{
    const QDateTime minute = minuteOf(now);
    QDateTime from = minute;
    if (m_lastChecked.isValid()) {
        const qint64 ahead = m_lastChecked.secsTo(minute) / 60;
        if (ahead <= 0 && -ahead <= kCatchUpMinutes)
            return -1; // this minute, or one before it: checked already
        if (ahead > kCatchUpMinutes + 1 && m_ds.isOpen())
            reportMissed(m_lastChecked.addSecs(60), minute.addSecs(-60));
        else if (ahead > 0)
            from = m_lastChecked.addSecs(60);
        // Set back further than the window: a corrected clock; start afresh.
    }
    m_lastChecked = minute;
    if (!m_ds.isOpen())
        return -1;
    int last = -1;
    for (QDateTime m = from; m <= minute; m = m.addSecs(60)) {
        const int row = playMinute(m);
        if (row >= 0)
            last = row;
    }
    return last;
}

int TimingAnnouncements::playMinute(const QDateTime &minute)
{
    const QString hh = minute.toString(QStringLiteral("HH"));
    const QString mm = minute.toString(QStringLiteral("mm"));
    const int hourField = m_ds.fieldIndex(kTHour);
    const int minuteField = m_ds.fieldIndex(kTMinute);
    const int soundField = m_ds.fieldIndex(kTSound);
    for (int row = 0; row < m_ds.recordCount(); ++row) {
        if (!m_ds.valueAt(row, hourField).toString().startsWith(hh)
            || !m_ds.valueAt(row, minuteField).toString().startsWith(mm))
            continue;
        const QString file = m_ds.valueAt(row, soundField).toString();
        // The grid follows the entry played, unless the operator is in the
        // middle of adding or changing a row: moving would store it
        // unchecked.
        if (!m_draft.isActive())
            m_ds.moveTo(row);
        m_announcer.announce(QString(), QString(), file);
        emit played(file);
        return row;
    }
    return -1;
}

void TimingAnnouncements::reportMissed(const QDateTime &from, const QDateTime &to) const
{
    // The entries whose time of day falls in [from, to]; all of them when
    // that is a day or more.
    const bool wholeDay = from.secsTo(to) >= 24 * 60 * 60 - 60;
    const int a = from.time().hour() * 60 + from.time().minute();
    const int b = to.time().hour() * 60 + to.time().minute();
    const int nameField = m_ds.fieldIndex(kTName);
    const int hourField = m_ds.fieldIndex(kTHour);
    const int minuteField = m_ds.fieldIndex(kTMinute);
    QStringList missed;
    for (int row = 0; row < m_ds.recordCount(); ++row) {
        const QString hour = m_ds.valueAt(row, hourField).toString();
        const QString minute = m_ds.valueAt(row, minuteField).toString();
        const int t = hour.toInt() * 60 + minute.toInt();
        const bool in = wholeDay || (a <= b ? (t >= a && t <= b) : (t >= a || t <= b));
        if (in)
            missed << QStringLiteral("%1（%2:%3）").arg(m_ds.valueAt(row, nameField).toString(), hour, minute);
    }
    if (missed.isEmpty())
        return;
    const QString format = from.date() == to.date() ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm");
    bv::common::log::report(QStringLiteral("%1 至 %2 的定时播音已错过，未补播：%3")
                        .arg(from.toString(format), to.toString(format), missed.join(QStringLiteral("、"))));
}

bool TimingAnnouncements::writable() const
{
    return m_ds.isOpen();
}

bool TimingAnnouncements::adding() const
{
    return m_draft.isAdding();
}

bool TimingAnnouncements::canAdd() const
{
    return writable();
}

bool TimingAnnouncements::canSave() const
{
    return writable() && m_draft.isActive();
}

bool TimingAnnouncements::canDelete() const
{
    return writable() && (!m_ds.isEmpty() || adding());
}

void TimingAnnouncements::addEntry()
{
    if (!canAdd())
        return;
    // A row still being added or changed goes through Save's checks first;
    // appending would otherwise store it unchecked.
    if (canSave() && m_draft.isModified() && !saveEntry())
        return;
    m_draft.startAdding();
    m_draft.setValue(kTId, m_db.newId(QStringLiteral("T")));
    m_draft.setValue(kTHour, QStringLiteral("00"));
    m_draft.setValue(kTMinute, QStringLiteral("00"));
}

bool TimingAnnouncements::deleteEntry()
{
    if (!canDelete())
        return false;
    // While adding: drops the new row. A changed row is deleted as it is.
    const bool wasAdding = adding();
    m_draft.clear();
    if (!wasAdding)
        m_table.remove(m_ds.currentRowid());
    return true;
}

bool TimingAnnouncements::saveEntry()
{
    if (!canSave())
        return false;
    if (name().trimmed().isEmpty() || soundFile().isEmpty()) {
        emit refused(QStringLiteral("播音名称或声音文件不能为空，请重新输入！"));
        return false;
    }
    if (adding() && countAt(hour(), minute()) != 0) {
        emit refused(QStringLiteral("指定时间段已经存在播音数据，请重新选择时间段！"));
        return false;
    }
    // A changed entry is stored without the time check.
    store();
    return true;
}

void TimingAnnouncements::store()
{
    if (m_draft.isAdding()) {
        const qint64 rowid = m_table.add(m_draft.changes());
        m_draft.clear();
        m_ds.moveToRecord(rowid); // the new entry is the current one
    } else {
        const qint64 rowid = m_draft.rowid();
        const QVariantMap changes = m_draft.changes();
        m_table.change(rowid, changes);
        m_draft.clear();
    }
}

int TimingAnnouncements::countAt(const QString &hour, const QString &minute) const
{
    return m_table.countAt(hour, minute);
}

void TimingAnnouncements::setEntryFile(const QString &path)
{
    if (path.isEmpty() || editorsReadOnly())
        return;
    setField(kTSound, path);
}

void TimingAnnouncements::playEntry()
{
    const QString file = soundFile();
    m_announcer.announce(QString(), QString(), file);
    emit played(file);
}

void TimingAnnouncements::setField(const QString &field, const QString &value)
{
    if (editorsReadOnly())
        return;
    if (!m_draft.isActive()) {
        if (text(field) == value)
            return;
        m_draft.startChanging();
    }
    m_draft.setValue(field, value);
}

void TimingAnnouncements::setName(const QString &name) { setField(kTName, name); }
void TimingAnnouncements::setHour(const QString &hour) { setField(kTHour, hour); }
void TimingAnnouncements::setMinute(const QString &minute) { setField(kTMinute, minute); }

QString TimingAnnouncements::text(const QString &field) const
{
    if (!m_ds.isOpen() || (m_ds.isEmpty() && !adding()))
        return {};
    return m_draft.value(field).toString();
}

QString TimingAnnouncements::name() const { return text(kTName); }
QString TimingAnnouncements::hour() const { return text(kTHour); }
QString TimingAnnouncements::minute() const { return text(kTMinute); }
QString TimingAnnouncements::soundFile() const { return text(kTSound); }

} // namespace bv::server::voice
