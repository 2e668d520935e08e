// The real programs laid out as a package installs them: <prefix>/bin with
// <prefix>/share beside it, started without options by a user whose HOME is
// a temporary folder. Their homes must be the per-user folders under ASCII
// names, whoever may write to the program's folder (these tests run as
// root), and an earlier version's per-user home must come along.

#include "systemsupport.h"
#include "tests/support/fakeserver.h"

using namespace systest;

namespace {

// The server's window title, the name earlier versions gave its per-user
// home.
const QString kEarlierServerHome = QStringLiteral("星铃rudazova－服务端");

} // namespace

// Copies a built program into a made-up prefix, puts settings where the program should look for
// them, then starts it with HOME pointing into the case's own folder and watches from outside: its
// socket, its database file, the boxes it echoes. A port written in only one settings file shows
// which folder was read. Each case calls install() first, since startInstalled() runs the path it
// returns.
class TestSystemInstalled : public QObject, public SystemCase {
    Q_OBJECT

private slots:
    void initTestCase() { checkPrograms(); }
    void init() { setUpCase(); }
    void cleanup() { tearDownCase(); }

    void serverKeepsItsFilesInTheUserFolder();
    void serverBringsTheEarlierUserFolderAlong();
    void clientReadsItsUserFolder();
    void clientWithoutSetupNamesTheCafeFile();

private:
    // <root>/usr/bin/<binary>, with <root>/usr/share/bellvoice beside it.
    QString install(const QString &binary)
    {
        // Both folders are made before the copy, because QFile::copy creates no parent folders.
        const QString bin = path(QStringLiteral("root/usr/bin"));
        if (!QDir().mkpath(bin) || !QDir().mkpath(path(QStringLiteral("root/usr/share/bellvoice/voice"))))
            return {};
        const QString target = bin + u'/' + binary;
        // QFile::copy does not overwrite, so a second install of the same binary in one case gives
        // an empty string, like any other failure. Callers check for that before starting
        // anything.
        return QFile::copy(QDir(binDir()).filePath(binary), target) ? target : QString();
    }
    // The default data folder under HOME; it holds only while XDG_DATA_HOME is unset, which
    // startInstalled() sees to.
    QString userData() const { return path(QStringLiteral("user/.local/share")); }
    std::unique_ptr<Program> startInstalled(const QString &program, const QString &echoName, bool noLan = false)
    {
        // The home passed to Program stays empty, since which home the program picks by itself is
        // the point of these cases.
        const QString user = path(QStringLiteral("user"));
        return std::make_unique<Program>(program, QString(), m_runtime->path(), path(echoName),
                                         [user](QProcessEnvironment &env) {
                                             env.insert(QStringLiteral("HOME"), user);
                                             // A value inherited from the tester's session would
                                             // win over HOME and lead the program out of the
                                             // temporary folder.
                                             for (const char *xdg : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
                                                 env.remove(QLatin1String(xdg));
                                         },
                                         QStringList(), noLan);
    }
};

void TestSystemInstalled::serverKeepsItsFilesInTheUserFolder()
{
    const QString program = install(QStringLiteral("BellVoiceServer"));
    QVERIFY(!program.isEmpty());
    const QString home = userData() + QStringLiteral("/BellVoice/Server");
    // Only this home's settings name the port, so a server answering on it has read them from
    // here.
    const quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);

    auto server = startInstalled(program, QStringLiteral("desk.boxes"));
    RawClient pc(kLineMs);
    QVERIFY2(pc.openOnceListening(port, server->proc, kStartMs), server->diagnostics().constData());
    QList<Datagram> greeting;
    QVERIFY(logOn(pc, "a031", &greeting));
    // No round trip follows the log-on, so the row is polled for instead of read once.
    QTRY_COMPARE_WITH_TIMEOUT(dbRows(dbFile(home), QStringLiteral("SELECT OLHOST FROM OnLine")),
                              Rows({{QStringLiteral("a031")}}), kLineMs);
    // Nothing of the program's own beside it in the system's tree.
    QCOMPARE(QDir(path(QStringLiteral("root/usr/bin"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("BellVoiceServer")}));
    QCOMPARE(server->echoed(), QStringList());
}

void TestSystemInstalled::serverBringsTheEarlierUserFolderAlong()
{
    const QString program = install(QStringLiteral("BellVoiceServer"));
    QVERIFY(!program.isEmpty());
    const QString earlier = userData() + u'/' + kEarlierServerHome;
    // The port is written in the earlier folder only: the server can listen on it only if those
    // settings came along before it read them.
    const quint16 port = prepareServerHome(earlier);
    QVERIFY(port != 0);
    QVERIFY(QDir().mkpath(earlier + QStringLiteral("/Voice")));
    // Marker bytes rather than a sound, to tell the user's own clip from any other CWG.wav.
    QVERIFY(writeFile(earlier + QStringLiteral("/Voice/CWG.wav"), "own clip"));

    auto server = startInstalled(program, QStringLiteral("desk.boxes"));
    RawClient pc(kLineMs);
    QVERIFY2(pc.openOnceListening(port, server->proc, kStartMs), server->diagnostics().constData());
    const QString home = userData() + QStringLiteral("/BellVoice/Server");
    // Moved, not copied: the earlier folder must be gone by the time the server listens.
    QVERIFY(!QFileInfo::exists(earlier));
    QCOMPARE(readFile(home + QStringLiteral("/Voice/CWG.wav")), QByteArray("own clip"));
    QVERIFY(readFile(home + QStringLiteral("/SetUp.ini")).contains("Port=" + QByteArray::number(port)));
    QVERIFY(QFileInfo::exists(dbFile(home)));
}

void TestSystemInstalled::clientReadsItsUserFolder()
{
    const QString program = install(QStringLiteral("BellVoiceClient"));
    QVERIFY(!program.isEmpty());
    bv::test::FakeServer desk;
    QVERIFY(writeClientIni(userData() + QStringLiteral("/BellVoice/Client"), desk.port()));

    auto client = startInstalled(program, QStringLiteral("pc.boxes"));
    QVERIFY2(desk.waitForLines(2, -1, kStartMs), client->diagnostics().constData());
    // The log-on is the client's second line; the wait above makes sure index 1 exists.
    QVERIFY(desk.lines().at(1).contains("BellLogon"));
    QCOMPARE(client->echoed(), QStringList());
}

void TestSystemInstalled::clientWithoutSetupNamesTheCafeFile()
{
    // With that file present the client would have settings to find, and the box expected below
    // would not come.
    if (QFileInfo::exists(QStringLiteral("/etc/bellvoice/Setup.ini")))
        QSKIP("this machine has a cafe-wide /etc/bellvoice/Setup.ini");
    const QString program = install(QStringLiteral("BellVoiceClient"));
    QVERIFY(!program.isEmpty());
    // No desk on its LAN either, which it asks first.
    auto client = startInstalled(program, QStringLiteral("pc.boxes"), true);
    QTRY_VERIFY2_WITH_TIMEOUT(!client->echoed().isEmpty(), client->diagnostics().constData(), kStartMs);
    // The wait was for the box, not for the process to end, so the client is stopped here.
    client->stop();
    const QString first = client->echoed().first();
    QVERIFY2(first.startsWith(QStringLiteral("错误: 找不到设置文件 Setup.ini，已查找：")), qPrintable(first));
    QVERIFY2(first.contains(userData() + QStringLiteral("/BellVoice/Client/Setup.ini")), qPrintable(first));
    // Both places must be named in the same box; their order is not checked.
    QVERIFY2(first.contains(QStringLiteral("/etc/bellvoice/Setup.ini")), qPrintable(first));
}

// Runs on a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestSystemInstalled)
#include "tst_system_installed.moc"
