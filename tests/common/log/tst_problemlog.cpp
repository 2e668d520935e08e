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

// Drives the process's single ProblemLog through report() and mend(), and observes it through its
// signals, its standing and last reports, and the lines in its file. Because that object outlives
// each test, its file and whatever still stands carry over to the next one. A test therefore sets
// the file it wants before it reports anything.
class TestProblemLog : public QObject {
    Q_OBJECT
    static QStringList fileLines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // The text after the last newline is empty and is dropped, so the list's size is the
        // number of lines written.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void linesAreWrittenOnceAndSignalledEachTime()
    {
        QTemporaryDir dir;
        // The test does not make the Data folder itself, so the lines read back below also depend
        // on that folder being made along the way.
        const QString path = bv::common::log::logPathForHome(dir.path());
        QVERIFY(path.endsWith(QStringLiteral("/Data/BellVoice.log")));
        ProblemLog::instance().setFile(path);
        QSignalSpy spy(&ProblemLog::instance(), &ProblemLog::reported);

        bv::common::log::report(QStringLiteral("数据库拒绝写入：磁盘已满"));
        bv::common::log::report(QStringLiteral("数据库拒绝写入：磁盘已满"));
        bv::common::log::report(QStringLiteral("声音设备无法打开"));

        // No event loop runs between the reports and this count, so on the application's thread
        // the signal has to go out before report() returns. The repeated text counts here but adds
        // no line to the file.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(ProblemLog::instance().lastReport(), QStringLiteral("声音设备无法打开"));
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral(" 数据库拒绝写入：磁盘已满")));
        QVERIFY(lines[1].endsWith(QStringLiteral(" 声音设备无法打开")));
        // The date fills 0 to 9 and a space stands at 10, so the search starts at 11. The time
        // fills 11 to 18, which leaves the next space at 19.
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
        // This wait blocks the application's thread without handling events, so report() must not
        // wait for that thread itself. The text arrives afterwards, while QTRY_COMPARE runs the
        // event loop.
        QVERIFY(worker->wait(10000));
        QTRY_COMPARE(seen, QStringLiteral("来自工作线程"));
        QCOMPARE(seenOn, thread());
        // The lambda refers to locals of this test while the log lives on; left connected, a later
        // report would write to variables that are gone.
        disconnect(c);
        delete worker;
    }

    // A problem with a cause stands until the cause is mended; without a
    // cause until a newer one without a cause replaces it.
    void problemsStandUntilTheirCauseIsMended()
    {
        ProblemLog &log = ProblemLog::instance();
        log.setFile({});
        QSignalSpy mended(&log, &ProblemLog::mended);
        // Takes the place of any problem without a cause left standing by an earlier test, so the
        // checks below don't depend on what ran before.
        bv::common::log::report(QStringLiteral("列表显示出错"));
        bv::common::log::report(QStringLiteral("端口 9080 已被占用"), QStringLiteral("手机服务页"));
        QCOMPARE(log.standing(), QStringLiteral("端口 9080 已被占用"));
        bv::common::log::report(QStringLiteral("端口 9081 已被占用"), QStringLiteral("手机服务页"));
        bv::common::log::report(QStringLiteral("声音设备无法打开"), QStringLiteral("声音"));
        bv::common::log::mend(QStringLiteral("声音"));
        QCOMPARE(log.standing(), QStringLiteral("端口 9081 已被占用")); // the newer of that cause
        bv::common::log::mend(QStringLiteral("手机服务页"));
        QCOMPARE(mended.count(), 2);
        QCOMPARE(mended.last().first().toString(), QStringLiteral("手机服务页"));
        // Both causes are mended, so the first report, which has none, shows again. It stood
        // underneath all the time.
        QCOMPARE(log.standing(), QStringLiteral("列表显示出错"));
        // Mending what does not stand tells nobody.
        bv::common::log::mend(QStringLiteral("手机服务页"));
        QCOMPARE(mended.count(), 2);
        bv::common::log::report(QStringLiteral("刷新列表失败"));
        QCOMPARE(log.standing(), QStringLiteral("刷新列表失败"));
        QCOMPARE(log.lastReport(), QStringLiteral("刷新列表失败"));
    }

    void anUnwritableFileStillSignals()
    {
        QTemporaryDir dir;
        // A folder where the file should be: the open fails.
        const QString path = dir.filePath(QStringLiteral("blocked"));
        // Opening a folder for writing fails even for root, which removing permissions would not
        // ensure.
        QVERIFY(QDir().mkpath(path));
        ProblemLog::instance().setFile(path);
        QSignalSpy spy(&ProblemLog::instance(), &ProblemLog::reported);
        bv::common::log::report(QStringLiteral("仍然可见"));
        QCOMPARE(spy.count(), 1);
        ProblemLog::instance().setFile({});
    }
};

QTEST_GUILESS_MAIN(TestProblemLog)
#include "tst_problemlog.moc"
