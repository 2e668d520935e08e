#pragma once
// Problems the desk must see but that must not stop its work: a database
// that refuses a call, a sound device that will not open, a grid that could
// not read its rows. A modal box per problem would freeze a busy desk and a
// silent failure would lose calls, so each problem is appended as one line
// to a log file under the home's Data/ folder and signalled, and the main
// window shows the latest on its status bar.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

namespace bv::common::log {

class ProblemLog : public QObject {
    Q_OBJECT
public:
    // The process's one log. It lives on the application's thread, so
    // reported() is delivered there whichever thread reports.
    static ProblemLog &instance();

    // The file the lines are appended to (UTF-8); empty: signals only.
    void setFile(const QString &path);
    QString file() const;

    // Appends "yyyy-MM-dd HH:mm:ss <text>" to the file and emits reported().
    // The same text reported again within a minute is signalled but not
    // written again, so a fault that repeats at every repaint or retry
    // cannot fill the disk.
    void report(const QString &text);
    // A problem with a lasting cause (a port in use, a setting the desk
    // must mend): it stands until mend(cause), and a newer report of the
    // same cause replaces it. A problem without a cause stands until a
    // newer one without a cause replaces it.
    void report(const QString &text, const QString &cause);
    // The cause was mended (the page started, a good value saved): its
    // problem no longer stands; emits mended() when one stood.
    void mend(const QString &cause);

    // The most recent report, for status lines created after it.
    QString lastReport() const;
    // The most recent problem still standing; empty when none stands.
    QString standing() const;

signals:
    void reported(const QString &text);
    void mended(const QString &cause);

private:
    ProblemLog();
    struct Standing {
        QString cause;
        QString text;
    };
    mutable QMutex m_mutex;
    QString m_path;
    QString m_last;
    QList<Standing> m_standing; // oldest first, one per cause
    qint64 m_lastWrittenMs = 0;
};

// Shorthands for ProblemLog::instance().report(text[, cause]) and mend(cause).
void report(const QString &text);
void report(const QString &text, const QString &cause);
void mend(const QString &cause);

// The log file's name under a home: <home>/Data/BellVoice.log.
QString logPathForHome(const QString &home);

} // namespace bv::common::log
