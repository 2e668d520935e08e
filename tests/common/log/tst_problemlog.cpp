// The problem log: lines in the file, the signal on the application's
// thread whoever reports, repeats not written again, an unwritable file
// still signalled.
#include "common/log/problemlog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using bv::common::log::ProblemLog;

class TstProblemLog : public QObject {
    Q_OBJECT
    static QStringList fileLines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void linesAreWrittenOnceAndSignalledEachTime()
    {
        QTemporaryDir dir;
        const QString path = bv::common::log::logPathForHome(dir.path());
        QVERIFY(path.endsWith(QStringLiteral("/Data/BellVoice.log")));
        ProblemLog::instance().setFile(path);
        QSignalSpy spy(&ProblemLog::instance(), &ProblemLog::reported);

        bv::common::log::report(QStringLiteral("数据库拒绝写入：磁盘已满"));
        bv::common::log::report(QStringLiteral("数据库拒绝写入：磁盘已满"));
        bv::common::log::report(QStringLiteral("声音设备无法打开"));

        QCOMPARE(spy.count(), 3);
        QCOMPARE(ProblemLog::instance().lastReport(), QStringLiteral("声音设备无法打开"));
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral(" 数据库拒绝写入：磁盘已满")));
        QVERIFY(lines[1].endsWith(QStringLiteral(" 声音设备无法打开")));
        QCOMPARE(lines[0].indexOf(QLatin1Char(' '), 11), 19);  // "yyyy-MM-dd HH:mm:ss "
    }

    void reportsFromAnotherThreadArriveOnTheApplicationThread()
    {
        ProblemLog::instance().setFile({});
        QThread *seenOn = nullptr;
        QString seen;
        auto c = connect(&ProblemLog::instance(), &ProblemLog::reported, this,
                         [&](const QString &t) { seenOn = QThread::currentThread(); seen = t; });
        QThread *worker = QThread::create([] { bv::common::log::report(QStringLiteral("来自工作线程")); });
        worker->start();
        QVERIFY(worker->wait(10000));
        QTRY_COMPARE(seen, QStringLiteral("来自工作线程"));
        QCOMPARE(seenOn, thread());
        disconnect(c);
        delete worker;
    }

    void anUnwritableFileStillSignals()
    {
        QTemporaryDir dir;
        // A folder where the file should be: the open fails.
        const QString path = dir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(path));
        ProblemLog::instance().setFile(path);
        QSignalSpy spy(&ProblemLog::instance(), &ProblemLog::reported);
        bv::common::log::report(QStringLiteral("仍然可见"));
        QCOMPARE(spy.count(), 1);
        ProblemLog::instance().setFile({});
    }
};

QTEST_GUILESS_MAIN(TstProblemLog)
#include "tst_problemlog.moc"
