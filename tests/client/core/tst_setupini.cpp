// Setup.ini: defaults for missing or blank values, values written back
// unchanged, other content kept, an unwritable file reported.
#include "client/core/setupini.h"
#include "tests/support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace bv::client;
using bv::test::readFile;

// The _data slots supply rows for the test slot of the same name, which runs once per row with a
// fresh temporary folder. File contents are compared as raw bytes, so line ends, blanks and key
// order all count.
class TestSetupIni : public QObject {
    Q_OBJECT
private slots:
    void readAndWriteBack_data();
    void readAndWriteBack();
    void unwritableFile();
    void programFolderFile_data();
    void programFolderFile();
    void readOnlyInstallation();
};

// A row gives the file's bytes before the call, the two values the caller must get, and the bytes
// that must be on disk afterwards.
void TestSetupIni::readAndWriteBack_data()
{
    QTest::addColumn<QByteArray>("before");   // "<none>": no file
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("no file") << QByteArray("<none>") << "127.0.0.1" << "9000"
                             << QByteArray("[Server]\r\nIP=127.0.0.1\r\nPort=9000\r\n");
    QTest::newRow("empty file") << QByteArray() << "127.0.0.1" << "9000"
                                << QByteArray("[Server]\r\nIP=127.0.0.1\r\nPort=9000\r\n");
    // A value of blanks alone counts as missing: the default replaces it in place, while the port
    // 9100 that was set stays.
    QTest::newRow("blank ip") << QByteArray("[Server]\r\nIP=   \r\nPort=9100\r\n")
                              << "127.0.0.1" << "9100"
                              << QByteArray("[Server]\r\nIP=127.0.0.1\r\nPort=9100\r\n");
    // Blanks around a real value belong to the value and come back in both the result and the
    // file. The bare \n line ends of the input are written back as \r\n.
    QTest::newRow("blanks kept") << QByteArray("[Server]\nIP= 10.0.0.5 \nPort=9001\n")
                                 << " 10.0.0.5 " << "9001"
                                 << QByteArray("[Server]\r\nIP= 10.0.0.5 \r\nPort=9001\r\n");
    QTest::newRow("port missing") << QByteArray("[Server]\r\nIP=deskpc\r\n") << "deskpc" << "9000"
                                  << QByteArray("[Server]\r\nIP=deskpc\r\nPort=9000\r\n");
    // Section and key names match in any case and keep their spelling. The IP under [other] must
    // not be taken for the server's, and the missing Port goes in after X=1, ahead of the blank
    // line that ends the section.
    QTest::newRow("case and other content")
        << QByteArray("; cafe\r\n[other]\r\nIP=1.2.3.4\r\n\r\n[server]\r\nip=5.6.7.8\r\nX=1\r\n\r\n[tail]\r\nk=v\r\n")
        << "5.6.7.8" << "9000"
        << QByteArray("; cafe\r\n[other]\r\nIP=1.2.3.4\r\n\r\n[server]\r\nip=5.6.7.8\r\nX=1\r\nPort=9000\r\n\r\n[tail]\r\nk=v\r\n");
    // With no [Server] section at all, one is added at the end of the file, with no blank line
    // before it.
    QTest::newRow("other section only") << QByteArray("[tail]\r\nk=v\r\n") << "127.0.0.1" << "9000"
        << QByteArray("[tail]\r\nk=v\r\n[Server]\r\nIP=127.0.0.1\r\nPort=9000\r\n");
}

void TestSetupIni::readAndWriteBack()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Setup.ini"));
    // The marker separates "no file" from "empty file": an empty QByteArray still creates a file
    // of zero bytes here.
    if (before != "<none>") {
        // The inner block destroys f, which flushes and closes the file before SetupIni opens it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    SetupIni ini(path);
    ServerSetting s;
    QString error;
    // A missing file is not a failure: the "no file" row must also return true, with the defaults
    // filled in and the file made.
    QVERIFY(ini.readAndWriteBack(&s, &error));
    QCOMPARE(s.ip, ip);
    QCOMPARE(s.port, port);
    QCOMPARE(readFile(path), after);
    // A second round changes nothing.
    QVERIFY(ini.readAndWriteBack(&s, &error));
    QCOMPARE(readFile(path), after);
}

void TestSetupIni::unwritableFile()
{
    // A folder in the file's place cannot be written, even by root.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Setup.ini"));
    QVERIFY(QDir().mkdir(path));
    SetupIni ini(path);
    ServerSetting s;
    QString error;
    QVERIFY(!ini.readAndWriteBack(&s, &error));
    QCOMPARE(error, QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(path));
    // The setting is filled with the default even though the call fails, so a caller that gets
    // false still has an address to use.
    QCOMPARE(s.ip, QStringLiteral("127.0.0.1"));
}

void TestSetupIni::programFolderFile_data()
{
    // A home in the per-user folder (the program's folder was read-only):
    // its own file first, else the one beside the program, read as it is.
    QTest::addColumn<QByteArray>("home");      // "<none>": no file
    QTest::addColumn<QByteArray>("program");   // "<none>": no file
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("readFrom");     // "home", "program" or ""
    QTest::addColumn<QByteArray>("homeAfter"); // "<none>": still no file
    const QByteArray none("<none>");
    const QByteArray desk("[Server]\r\nIP=192.168.1.10\r\nPort=9100\r\n");
    const QByteArray own("[Server]\r\nIP=10.0.0.7\r\n");
    QTest::newRow("beside the program") << none << desk << "192.168.1.10" << "9100" << "program" << none;
    // The default port 9000 is only handed to the caller. Neither file gains a Port line, unlike a
    // home file, which is completed on disk.
    QTest::newRow("beside the program, no port")
        << none << QByteArray("[Server]\nIP= deskpc \n") << " deskpc " << "9000" << "program" << none;
    // The two files are never merged: the home file lacks a port and gets the default 9000, not
    // the 9100 that stands in the program's file.
    QTest::newRow("home's own wins") << own << desk << "10.0.0.7" << "9000" << "home"
                                     << QByteArray("[Server]\r\nIP=10.0.0.7\r\nPort=9000\r\n");
    // With a fallback set and neither file there, the defaults are returned but no home file is
    // made. Without a fallback, the "no file" row of the other test expects the file to be
    // created.
    QTest::newRow("neither") << none << none << "127.0.0.1" << "9000" << "" << none;
}

void TestSetupIni::programFolderFile()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, program);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, readFrom);
    QFETCH(QByteArray, homeAfter);
    QTemporaryDir dir;
    // Both folders exist in every row, so what varies is only whether the files are there.
    QVERIFY(QDir(dir.path()).mkpath("home") && QDir(dir.path()).mkpath("prog"));
    const QString homeFile = dir.filePath("home/Setup.ini");
    const QString progFile = dir.filePath("prog/Setup.ini");
    for (const auto &[path, content] : {std::pair{homeFile, home}, std::pair{progFile, program}}) {
        if (content == "<none>")
            continue;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    SetupIni ini(homeFile);
    ini.setFallbackFile(progFile);
    // The second round uses a fresh ServerSetting and must give the same result. If the first
    // round had left a home file behind in the "neither" row, readFrom would change here.
    for (int round = 0; round < 2; ++round) {
        ServerSetting s;
        QString error;
        QVERIFY(ini.readAndWriteBack(&s, &error));
        QCOMPARE(s.ip, ip);
        QCOMPARE(s.port, port);
        // The row holds a word instead of a path because the temporary folder is made only when
        // the test runs; it is turned into the real path here.
        QCOMPARE(s.readFrom, readFrom == QLatin1String("home") ? homeFile
                                 : readFrom == QLatin1String("program") ? progFile : QString());
        QCOMPARE(QFileInfo::exists(homeFile), homeAfter != "<none>");
        if (homeAfter != "<none>")
            QCOMPARE(readFile(homeFile), homeAfter);
        QCOMPARE(QFileInfo::exists(progFile), program != "<none>");
        if (program != "<none>")
            QCOMPARE(readFile(progFile), program);   // never written
        if (readFrom.isEmpty()) {
            // The text lists both places in the order they were searched, home first, and then
            // asks for the file to be put in the program's folder, not the home.
            QCOMPARE(s.missing,
                     QStringLiteral("找不到设置文件 Setup.ini，已查找：\n") + QDir::toNativeSeparators(homeFile)
                         + u'\n' + QDir::toNativeSeparators(progFile)
                         + QStringLiteral("\n请把写好服务器地址的 Setup.ini 放在文件夹 ")
                         + QDir::toNativeSeparators(dir.filePath("prog"))
                         + QStringLiteral(" 中。现在连接默认服务器 127.0.0.1，端口 9000。"));
        } else {
            QVERIFY(s.missing.isEmpty());
        }
    }
}

void TestSetupIni::readOnlyInstallation()
{
    // The program's folder is made read-only for real. Root's writes ignore
    // that, so the folder check the programs use is told by the permission
    // bits here; everything after it is the real path.
    QTemporaryDir dir;
    const QString prog = dir.filePath("prog");
    QVERIFY(QDir().mkpath(prog));
    {
        QFile f(prog + QStringLiteral("/Setup.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Server]\r\nIP=192.168.1.10\r\nPort=9100\r\n");
    }
    // Read and execute rights without write: the folder can still be entered and its Setup.ini
    // read, but no file can be made in it.
    QVERIFY(QFile::setPermissions(prog, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // permission() looks at the mode bits and not at what the process could really do, so it says
    // no for root too. The real check must agree before a folder counts as writable.
    const auto byBits = [](const QString &d) {
        return QFileInfo(d).permission(QFile::WriteOwner) && bv::common::platform::isWritableDir(d);
    };
    const auto home = bv::common::platform::resolveHome({}, {prog, dir.filePath("user/BellVoice/Client"), {}}, byBits);
    // Write permission is restored before the first check that could leave the function, because
    // QTemporaryDir must be able to delete the file inside this folder.
    QFile::setPermissions(prog, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(home.fellBack);
    QCOMPARE(fallbackSetupFile(home), QDir(prog).filePath(QStringLiteral("Setup.ini")));

    SetupIni ini(QDir(home.dir).filePath(QStringLiteral("Setup.ini")));
    ini.setFallbackFile(fallbackSetupFile(home));
    ServerSetting s;
    QString error;
    QVERIFY(ini.readAndWriteBack(&s, &error));
    QCOMPARE(s.ip, QStringLiteral("192.168.1.10"));
    QCOMPARE(s.port, QStringLiteral("9100"));

    // A home named with --home, or a writable program folder: no second
    // place to look, the home's file is made as always.
    for (const QStringList &args : {QStringList{"--home", dir.filePath("named")}, QStringList()}) {
        const auto named = bv::common::platform::resolveHome(args, {prog, dir.filePath("user/x"), {}});
        QVERIFY(!named.fellBack);
        QCOMPARE(fallbackSetupFile(named), QString());
    }

    // Installed from a package: the cafe-wide file, whatever the rights.
    QVERIFY(QDir().mkpath(dir.filePath("usr/bin")) && QDir().mkpath(dir.filePath("usr/share")));
    const auto installed = bv::common::platform::resolveHome({}, {dir.filePath("usr/bin"), dir.filePath("user/y"), {}});
    QVERIFY(installed.installed);
    // This path lies outside the temporary folder. Only the name is compared; the file is not
    // opened, so it need not exist on the machine running the test.
    QCOMPARE(fallbackSetupFile(installed), QStringLiteral("/etc/bellvoice/Setup.ini"));
}

QTEST_GUILESS_MAIN(TestSetupIni)
#include "tst_setupini.moc"
