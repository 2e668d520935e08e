/*
 * Keeps the last text, the standing problems and the log file's state under one mutex. report()
 * updates them and then signals; mend() drops a standing problem and signals only if there was
 * one. Both emit after releasing the lock, on the thread the object lives on. The free functions
 * forward to the single instance.
 */
#include "common/log/problemlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

namespace bv::common::log {

ProblemLog::ProblemLog()
{
    // The first caller of instance() may be a worker thread; without the move, queued signals
    // would depend on that thread's event loop.
    if (auto *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

ProblemLog &ProblemLog::instance()
{
    static ProblemLog *log = new ProblemLog;  // outlives every reporter
    return *log;
}

void ProblemLog::setFile(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_path = path;
    // Zero switches the repeat check off, so the first report after a change of file is written
    // even if its text equals the last one.
    m_lastWrittenMs = 0;
}

QString ProblemLog::file() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

QString ProblemLog::lastReport() const
{
    QMutexLocker lock(&m_mutex);
    return m_last;
}

void ProblemLog::report(const QString &text)
{
    report(text, QString());
}

void ProblemLog::report(const QString &text, const QString &cause)
{
    {
        QMutexLocker lock(&m_mutex);
        // Removing before appending keeps one entry per cause and puts the newest at the end,
        // where standing() looks. The empty cause is matched like any other.
        m_standing.removeIf([&cause](const Standing &s) { return s.cause == cause; });
        m_standing.append({cause, text});
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 nowMs = now.toMSecsSinceEpoch();
        // Timed from the last write, not the last report: a fault repeating every second is
        // written at 0 s, skipped until 59 s and written again at 60 s. Only the latest text is
        // compared, so two alternating texts are not held back.
        const bool repeat = text == m_last && m_lastWrittenMs != 0
                            && nowMs - m_lastWrittenMs < 60 * 1000;
        m_last = text;
        if (!m_path.isEmpty() && !repeat) {
            QDir().mkpath(QFileInfo(m_path).absolutePath());
            QFile f(m_path);
            // A log that cannot be written must not hide the problem: the
            // signal below still reaches the status bar.
            if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
                f.write(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")).toUtf8()
                        + text.toUtf8() + '\n');
                f.close();
                m_lastWrittenMs = nowMs;
            }
        }
    }
    // Done outside the lock because a directly connected slot may call standing() or lastReport(),
    // and QMutex is not recursive.
    if (QThread::currentThread() == thread())
        emit reported(text);
    else
        QMetaObject::invokeMethod(this, [this, text] { emit reported(text); }, Qt::QueuedConnection);
}

void ProblemLog::mend(const QString &cause)
{
    qsizetype removed = 0;
    {
        QMutexLocker lock(&m_mutex);
        removed = m_standing.removeIf([&cause](const Standing &s) { return s.cause == cause; });
    }
    if (removed == 0)
        return;
    if (QThread::currentThread() == thread())
        emit mended(cause);
    else
        QMetaObject::invokeMethod(this, [this, cause] { emit mended(cause); }, Qt::QueuedConnection);
}

QString ProblemLog::standing() const
{
    QMutexLocker lock(&m_mutex);
    return m_standing.isEmpty() ? QString() : m_standing.last().text;
}

void report(const QString &text)
{
    ProblemLog::instance().report(text);
}

void report(const QString &text, const QString &cause)
{
    ProblemLog::instance().report(text, cause);
}

void mend(const QString &cause)
{
    ProblemLog::instance().mend(cause);
}

QString logPathForHome(const QString &home)
{
    return QDir(home).filePath(QStringLiteral("Data/BellVoice.log"));
}

} // namespace bv::common::log
