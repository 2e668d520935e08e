/*
 * Tests the platform helpers: the single-instance guard, the wrapping tick counter, the computer
 * name, the system version texts and the memory figures. The program is also its own helper
 * process: started with --hold and a name, it takes the guard and reports on stdout instead of
 * running tests, which lets one test see how guards behave between processes. Parsers and
 * formatters are fed fixed data with exact results, while live system values are mostly checked by
 * relations that hold on any machine. Guard names are collected as they are made, so their lock
 * files can be removed at the end.
 */
#include "common/platform/platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <cstring>

using namespace bv::common::platform;

namespace {

// Helper-process mode: hold the guard, say whether we got it, and stay
// until stdin closes (the parent ends or kills us).
int holdMain(const QString &name)
{
    SingleInstance guard(name);
    std::printf("%s\n", guard.isFirst() ? "held" : "refused");
    // Stdout to a pipe is buffered in full, so without the flush the "held" line would stay here
    // while the parent waits for it.
    std::fflush(stdout);
    // A refused helper leaves at once with code 3, so the parent can wait for its end without
    // closing stdin.
    if (!guard.isFirst())
        return 3;
    // Blocks while the parent keeps the pipe open; the guard is a local, so the name stays held
    // until this loop ends.
    while (std::getchar() != EOF) {
    }
    return 0;
}

QStringList usedNames;

// The process id keeps test runs going on at the same time from refusing each other; within one
// run the tag must differ. Process 4711 with tag "procs" gets "星铃test-4711-procs".
QString uniqueName(const char *tag)
{
    const QString name =
        QStringLiteral("星铃test-%1-%2").arg(QCoreApplication::applicationPid()).arg(tag);
    usedNames.append(name);
    return name;
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void singleInstanceInProcess();
    void singleInstanceNames();
    void singleInstanceAcrossProcesses();
    void tickDiffWraps_data();
    void tickDiffWraps();
    void tickSource();
    void computerNameLowered();
    void osVersionText_data();
    void osVersionText();
    void systemTextNamesSystem();
    void prettyName_data();
    void prettyName();
    void memInfo();
    void memoryFigures();

private:
    QProcess *startHolder(const QString &name);
};

// Returns before the helper has necessarily taken the guard, so callers must wait for its output
// or its end. The process is a child of the test object, so one still running after a failed check
// is killed when that object is destroyed.
QProcess *TestPlatform::startHolder(const QString &name)
{
    auto *p = new QProcess(this);
    p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), name});
    return p;
}

// Qt Test calls this once after the last test function, when the guards local to the tests are
// gone. A file that does not exist only makes remove() return false.
void TestPlatform::cleanupTestCase()
{
#ifndef Q_OS_WIN
    for (const QString &n : std::as_const(usedNames))
        QFile::remove(SingleInstance::lockFilePath(n));
#endif
}

void TestPlatform::singleInstanceInProcess()
{
    const QString name = uniqueName("inproc");
    {
        SingleInstance first(name);
        QVERIFY(first.isFirst());
        SingleInstance second(name);
        QVERIFY(!second.isFirst());
        // The refused one going away does not free the name.
        {
            SingleInstance third(name);
            QVERIFY(!third.isFirst());
        }
        // Here third is already destroyed and first still alive, so this would succeed if a
        // refused guard released the name on its way out.
        SingleInstance fourth(name);
        QVERIFY(!fourth.isFirst());
    }
    // Leaving the block destroyed first, and the name can be taken again within the same process.
    SingleInstance again(name);
    QVERIFY(again.isFirst());
}

void TestPlatform::singleInstanceNames()
{
    // Names that differ only outside ASCII, or only in characters that are
    // not file-name safe, are different guards.
    const QString base = uniqueName("names");
    // The '/' and "%2F" entries would share a file if '/' were escaped but '%' were not. The ".."
    // entry tries a leading dot, and 300 Chinese characters take 900 bytes in UTF-8, more than the
    // 255 that common file systems allow in a name.
    const QStringList names{base + QStringLiteral("－服务端"), base, base + u'/', base + u'%',
                            base + QStringLiteral("%2F"), QStringLiteral("..") + base,
                            base + QString(300, u'长')};
    usedNames += names;
    // All guards are held together, since two names mapped to the same lock show up only while the
    // earlier one is still held.
    QList<SingleInstance *> held;
    for (const QString &n : names) {
        held.append(new SingleInstance(n));
        QVERIFY2(held.last()->isFirst(), qPrintable(n));
    }
#ifndef Q_OS_WIN
    for (const QString &n : names) {
        const QFileInfo fi(SingleInstance::lockFilePath(n));
        QVERIFY(fi.exists());
        QVERIFY(fi.fileName().size() < 200);
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9._%-]+$"))
                     .match(fi.fileName())
                     .hasMatch(),
                 qPrintable(fi.fileName()));
        QVERIFY(!fi.fileName().startsWith(u'.'));
    }
#endif
    qDeleteAll(held);
}

void TestPlatform::singleInstanceAcrossProcesses()
{
    const QString name = uniqueName("procs");
    QProcess *holder = startHolder(name);
    QVERIFY(holder->waitForStarted());
    // A started process may not have reached its guard yet; only its output line proves that the
    // name is taken.
    QVERIFY(holder->waitForReadyRead(10000));
    QCOMPARE(holder->readLine().trimmed(), QByteArray("held"));

    SingleInstance mine(name);
    QVERIFY(!mine.isFirst());

    QProcess *second = startHolder(name);
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->readAllStandardOutput().trimmed(), QByteArray("refused"));
    QCOMPARE(second->exitCode(), 3);

    // A killed holder (SIGKILL on Unix) cannot clean up; the hold still ends.
    holder->kill();
    QVERIFY(holder->waitForFinished(10000));
    // The refused guard mine still exists here and must not stand in the way. This one stays alive
    // to the end of the function, which is what makes the third helper fail.
    SingleInstance after(name);
    QVERIFY(after.isFirst());

    // And our hold now refuses a fresh process.
    QProcess *third = startHolder(name);
    QVERIFY(third->waitForFinished(10000));
    QCOMPARE(third->readAllStandardOutput().trimmed(), QByteArray("refused"));
}

void TestPlatform::tickDiffWraps_data()
{
    QTest::addColumn<quint32>("now");
    QTest::addColumn<quint32>("then");
    QTest::addColumn<quint32>("diff");
    QTest::newRow("plain") << 100u << 40u << 60u;
    QTest::newRow("same") << 7u << 7u << 0u;
    // Unsigned subtraction works modulo 2^32: 16 ticks from 0xFFFFFFF0 to the wrap and 5 after it
    // make 21.
    QTest::newRow("across wrap") << 5u << 0xFFFFFFF0u << 21u;
    QTest::newRow("30 s across wrap") << 29999u - 1u << 0xFFFFFFFFu << 29999u;
    QTest::newRow("from zero") << 30000u << 0u << 30000u;
    // A later "then" gives no negative number but the largest value, so callers must pass the two
    // in the right order.
    QTest::newRow("then after now") << 0u << 1u << 0xFFFFFFFFu;
}

void TestPlatform::tickDiffWraps()
{
    QFETCH(quint32, now);
    QFETCH(quint32, then);
    QFETCH(quint32, diff);
    QCOMPARE(tickDiff(now, then), diff);
    // Also requires tickDiff to be usable at compile time: 2 ticks to the wrap plus 3 is 5.
    static_assert(tickDiff(3, 0xFFFFFFFEu) == 5);
}

void TestPlatform::tickSource()
{
    quint32 fake = 0xFFFFFF00u;
    // The source reads fake by reference, so changing the variable moves the clock. It must be
    // replaced before this function returns, or later ticks would read a dead local.
    setTickSource([&fake] { return fake; });
    QCOMPARE(tickCount(), 0xFFFFFF00u);
    const quint32 start = tickCount();
    // 0xFFFFFF00 + 0x200 passes 2^32 and leaves 0x100, yet the difference from start is still
    // 0x200.
    fake += 0x200;
    QCOMPARE(tickCount(), 0x100u);
    QCOMPARE(tickDiff(tickCount(), start), 0x200u);
    setTickSource({});
    // The real clock counts milliseconds: it moves forward, by no more than
    // another millisecond clock read around it (however busy the machine).
    // Windows's tick count moves in steps of the system timer, up to 16 ms.
#ifdef Q_OS_WIN
    const quint32 least = 20 - 16, slack = 16;
#else
    const quint32 least = 15, slack = 2;
#endif
    // Started before the first tick reading and read after the second, so its span encloses the
    // measured one even if the process is held up in between.
    QElapsedTimer around;
    around.start();
    const quint32 a = tickCount();
    QTest::qSleep(20);
    const quint32 d = tickDiff(tickCount(), a);
    const qint64 outer = around.elapsed();
    QVERIFY2(d >= least && d <= outer + slack, qPrintable(QStringLiteral("%1 of %2").arg(d).arg(outer)));
}

void TestPlatform::computerNameLowered()
{
    const QString name = computerName();
    QVERIFY(!name.isEmpty());
    QVERIFY(!name.contains(QRegularExpression(QStringLiteral("[A-Z]"))));
#ifndef Q_OS_WIN
    QCOMPARE(name, QSysInfo::machineHostName().toLower());
#endif
}

void TestPlatform::osVersionText_data()
{
    QTest::addColumn<quint32>("platform");
    QTest::addColumn<quint32>("major");
    QTest::addColumn<quint32>("minor");
    QTest::addColumn<quint32>("build");
    QTest::addColumn<QString>("csd");
    QTest::addColumn<QString>("text");

    const quint32 s = kPlatformWin32s, w = kPlatformWindows, nt = kPlatformNT;
    QTest::newRow("win32s") << s << 3u << 11u << 0u << "" << "Windows 3.11(Build 0:)";
    QTest::newRow("95") << w << 4u << 0u << 950u << "" << "Windows 95(Build 950:)";
    // Only the low 16 bits are the build number: 0x03B6 is 950. The letter counts in second place,
    // after the space; the row with a bare "B" stays plain Windows 95.
    QTest::newRow("95 osr2 B") << w << 4u << 0u << 0x040003B6u << " B" << "Windows 95 OSR2(Build 950: B)";
    QTest::newRow("95 osr2 C") << w << 4u << 0u << 1212u << " C" << "Windows 95 OSR2(Build 1212: C)";
    QTest::newRow("95 first char B only") << w << 4u << 0u << 950u << "B" << "Windows 95(Build 950:B)";
    QTest::newRow("98") << w << 4u << 10u << 1998u << "" << "Windows 98(Build 1998:)";
    QTest::newRow("98 se") << w << 4u << 10u << 0x040A08AEu << " A "
                           << "Windows 98 Second Edition(Build 2222: A )";
    QTest::newRow("me") << w << 4u << 90u << 3000u << "" << "Windows Millennium Edition(Build 3000:)";
    QTest::newRow("9x other") << w << 4u << 50u << 1u << "" << "Windows(Build 1:)";
    QTest::newRow("nt 3.51") << nt << 3u << 51u << 1057u << "Service Pack 5"
                             << "Windows NT 3.51(Build 1057:Service Pack 5)";
    QTest::newRow("nt 4") << nt << 4u << 0u << 1381u << "Service Pack 6"
                          << "Windows NT 4.0(Build 1381:Service Pack 6)";
    QTest::newRow("2000") << nt << 5u << 0u << 2195u << "Service Pack 4"
                          << "Windows 2000(Build 2195:Service Pack 4)";
    QTest::newRow("xp") << nt << 5u << 1u << 2600u << "Service Pack 3"
                        << "Windows XP(Build 2600:Service Pack 3)";
    QTest::newRow("xp no sp") << nt << 5u << 1u << 2600u << "" << "Windows XP(Build 2600:)";
    QTest::newRow("2003") << nt << 5u << 2u << 3790u << "Service Pack 2"
                          << "Windows 2003 Server(Build 3790:Service Pack 2)";
    QTest::newRow("vista") << nt << 6u << 0u << 6002u << "Service Pack 2"
                           << "Windows Vista(Build 6002:Service Pack 2)";
    QTest::newRow("7") << nt << 6u << 1u << 7601u << "Service Pack 1"
                       << "Windows 7(Build 7601:Service Pack 1)";
    QTest::newRow("8") << nt << 6u << 2u << 9200u << "" << "Windows 8(Build 9200:)";
    QTest::newRow("8.1") << nt << 6u << 3u << 9600u << "" << "Windows 8.1(Build 9600:)";
    QTest::newRow("6.4") << nt << 6u << 4u << 9841u << "" << "Windows(Build 9841:)";
    QTest::newRow("10") << nt << 10u << 0u << 19045u << "" << "Windows 10(Build 19045:)";
    // Windows 10 and 11 both report version 10.0, so the build number alone tells these two rows
    // apart.
    QTest::newRow("11") << nt << 10u << 0u << 22631u << "" << "Windows 11(Build 22631:)";
    QTest::newRow("newer than the table") << nt << 11u << 0u << 30000u << "" << "Windows(Build 30000:)";
    QTest::newRow("build low 16 bits") << nt << 11u << 0u << 0x0001FFFFu << ""
                                       << "Windows(Build 65535:)";
    // Version 5.1 would be XP on the NT platform; with an unknown platform the name falls back to
    // plain "Windows", while build and service pack text are still shown.
    QTest::newRow("unknown platform") << 3u << 5u << 1u << 7u << "x" << "Windows(Build 7:x)";
}

void TestPlatform::osVersionText()
{
    OSVersionRecord v;
    QFETCH(quint32, platform);
    v.platformId = platform;
    QFETCH(quint32, major);
    v.major = major;
    QFETCH(quint32, minor);
    v.minor = minor;
    QFETCH(quint32, build);
    v.build = build;
    QFETCH(QString, csd);
    v.csdVersion = csd;
    // The qualified name is needed because inside this class osVersionText means the test function
    // itself.
    QTEST(bv::common::platform::osVersionText(v), "text");
}

void TestPlatform::systemTextNamesSystem()
{
    const QString text = systemText();
    QVERIFY(!text.isEmpty());
#ifdef Q_OS_WIN
    QVERIFY(text.startsWith(QStringLiteral("Windows")));
#elif defined(Q_OS_LINUX)
    QVERIFY2(text.endsWith(QStringLiteral("(Kernel %1)").arg(QSysInfo::kernelVersion())),
             qPrintable(text));
#endif
}

void TestPlatform::prettyName_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("debian") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                          "NAME=\"Debian GNU/Linux\"\n")
                            << "Debian GNU/Linux 12 (bookworm)";
    // The NAME line comes first and must not be taken for PRETTY_NAME.
    QTest::newRow("unquoted") << QByteArray("NAME=x\nPRETTY_NAME=Arch\n") << "Arch";
    QTest::newRow("single quotes") << QByteArray("PRETTY_NAME='A B'") << "A B";
    QTest::newRow("escaped quote") << QByteArray("PRETTY_NAME=\"say \\\"hi\\\"\"") << "say \"hi\"";
    QTest::newRow("missing") << QByteArray("NAME=x\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestPlatform::prettyName()
{
    QFETCH(QByteArray, text);
    QTEST(prettyNameFromOsRelease(text), "name");
}

void TestPlatform::memInfo()
{
    const QByteArray text = "MemTotal:        2097152 kB\n"
                            "MemFree:          100000 kB\n"
                            "MemAvailable:     524288 kB\n"
                            "Buffers:            1000 kB\n"
                            "Cached:           200000 kB\n"
                            "SwapTotal:       1048576 kB\n"
                            "SwapFree:         524288 kB\n";
    // MemAvailable is used although MemFree is there too. The load is (2048 - 512) / 2048 = 75%,
    // and the page file figures add swap to memory: 2048 + 1024 = 3072 and 512 + 512 = 1024 MiB.
    const MemoryStatus s = parseMemInfo(text);
    QCOMPARE(s.totalPhys, quint64(2048) << 20);
    QCOMPARE(s.availPhys, quint64(512) << 20);
    QCOMPARE(s.memoryLoad, 75u);
    QCOMPARE(s.totalPageFile, quint64(3072) << 20);
    QCOMPARE(s.availPageFile, quint64(1024) << 20);

    // Older kernels: free + buffers + cache.
    const MemoryStatus old = parseMemInfo("MemTotal: 1000 kB\nMemFree: 100 kB\n"
                                          "Buffers: 50 kB\nCached: 100 kB\n");
    QCOMPARE(old.availPhys, quint64(250 * 1024));
    QCOMPARE(old.memoryLoad, 75u);

    // A line without a colon, an empty key and a value that is no number are passed over; with a
    // total of 0 the load must come out as 0, not divide by it.
    const MemoryStatus none = parseMemInfo("garbage\n:\nMemTotal: x kB\n");
    QCOMPARE(none.totalPhys, quint64(0));
    QCOMPARE(none.memoryLoad, 0u);
}

void TestPlatform::memoryFigures()
{
    const MemoryStatus s = memoryStatus();
    QVERIFY(s.totalPhys > 0);
    QVERIFY(s.availPhys <= s.totalPhys);
    QVERIFY(s.memoryLoad <= 100);
    QVERIFY(s.totalPageFile >= s.totalPhys);
    QVERIFY(s.totalVirtual > 0);
    QVERIFY(s.availVirtual <= s.totalVirtual);

    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    trimWorkingSet();
    // The size is not compared with the one before, as pages may come back at any time.
    QVERIFY(residentBytes() > 0);
}

int main(int argc, char **argv)
{
    // Must come before qExec, which would take --hold for an unknown test option.
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        // Qt's arguments, not argv: on Windows argv holds the name in the
        // ANSI code page, which may lack its Chinese characters.
        QCoreApplication app(argc, argv);
        return holdMain(QCoreApplication::arguments().at(2));
    }
    // Has to exist before the tests run, because startHolder asks it for the path of this program.
    QCoreApplication app(argc, argv);
    TestPlatform t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_platform.moc"
