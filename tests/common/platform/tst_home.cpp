// Home folder of both programs: --home, the program's folder, the per-user
// folder when the program is installed or its folder cannot hold files, and
// the move of an earlier version's per-user folder.
#include "common/platform/home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the choice of a home folder against small folder trees made in a temporary directory. Most
// tests pass resolveHome the program's arguments and three places, in the order program folder,
// per-user folder and earlier per-user folder, then check the chosen path and the flags that tell
// why. Some also pass a function that stands in for the check whether the program folder can be
// written, so the answer is fixed and the question can be counted. The rest test the helpers for
// the option, the installed tree, the per-user path and the instance name. Environment and current
// folder belong to the whole process, so tests that change them put them back.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing file and an empty one both come back as an empty array, so callers compare with
// content that is not empty.
QByteArray readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The order the cases hold resolveHome to: a home named by --home wins, and the program folder is
// not checked. Next, an installed program takes the per-user folder, again without a check.
// Otherwise the program folder is used if it can be written, and the per-user folder if it can't.
class TestHome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void homeFromOption_data()
    {
        // "@" stands for the home's path, which is not known yet: the rows are built before the
        // test makes its temporary folder.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("separate") << QStringList{"--home", "@"};
        QTest::newRow("joined") << QStringList{"--home=@"};
        QTest::newRow("among others") << QStringList{"-x", "--home", "@", "y"};
    }
    void homeFromOption()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        // Neither "desk" nor "home" exists, so both levels have to be made.
        const QString home = dir.filePath("desk/home");
        // Replaces inside each string, so "--home=@" becomes the option joined to the path, while
        // "-x" and "y" stay as they are.
        args.replaceInStrings("@", home);
        const auto c = bv::common::platform::resolveHome(args, {dir.filePath("prog"), dir.filePath("fallback"), {}});
        QVERIFY(c.fromOption);
        QVERIFY(c.error.isEmpty());
        QCOMPARE(c.dir, QDir::cleanPath(home));
        QVERIFY(QFileInfo(home).isDir()); // created
    }

    void homeDefaultsToProgramFolder()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("prog");
        const auto c = bv::common::platform::resolveHome({}, {dir.filePath("prog"), dir.filePath("fallback"), {}});
        QVERIFY(!c.fromOption);
        QVERIFY(!c.fellBack);
        QCOMPARE(c.dir, QDir::cleanPath(dir.filePath("prog")));
    }

    void homeFallsBackWhenProgramFolderIsReadOnly()
    {
        QTemporaryDir dir;
        QString prog = dir.filePath("prog");
        QDir(dir.path()).mkdir("prog");
        QFile::setPermissions(prog, QFile::ReadOwner | QFile::ExeOwner);
        if (bv::common::platform::isWritableDir(prog)) {
            // Rights that ignore permissions (root): a program "folder" that
            // cannot hold files at all stands in for it.
            QFile::setPermissions(prog, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            prog = dir.filePath("prog/not-a-folder");
            QFile f(prog);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Holds on both ways here; without it, the fallback below could be tested against a folder
        // that can be written after all.
        QVERIFY(!bv::common::platform::isWritableDir(prog));
        const auto c = bv::common::platform::resolveHome({}, {prog, dir.filePath("fallback"), {}});
        // Put back before the checks, since a failing QVERIFY leaves the test at once and would
        // skip this line.
        QFile::setPermissions(dir.filePath("prog"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(c.fellBack);
        QCOMPARE(c.dir, QDir::cleanPath(dir.filePath("fallback")));
        QVERIFY(QFileInfo(c.dir).isDir());
    }

    void homeOptionThatCannotBeMade()
    {
        QTemporaryDir dir;
        // A plain file where the named path needs a folder makes creation fail for any user, root
        // included.
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The other two places are a folder that exists and can be written, so the error concerns
        // the named home alone and is not hidden by using another.
        const auto c = bv::common::platform::resolveHome({"--home", dir.filePath("file/sub")}, {dir.path(), dir.path(), {}});
        QVERIFY(c.fromOption);
        QVERIFY(!c.error.isEmpty());
    }

    void programFolderCheck_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("writable");    // what the check says of the program folder
        QTest::addColumn<QString>("home");     // "prog", "fallback" or "named"
        QTest::addColumn<bool>("asked");
        QTest::newRow("writable") << QStringList() << true << "prog" << true;
        QTest::newRow("read-only") << QStringList() << false << "fallback" << true;
        // The check would say no here; the named home is taken all the same, because nobody asks.
        QTest::newRow("named, not asked") << QStringList{"--home", "@"} << false << "named" << false;
    }
    void programFolderCheck()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, writable);
        QFETCH(QString, home);
        QFETCH(bool, asked);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("prog");
        args.replaceInStrings("@", dir.filePath("named"));
        QStringList askedFor;
        const auto c = bv::common::platform::resolveHome(args, {dir.filePath("prog/"), dir.filePath("fallback"), {}},
                                                 [&](const QString &d) {
                                                     askedFor.append(d);
                                                     return writable;
                                                 });
        // Comparing the whole list shows that the check ran exactly once, or not at all, and that
        // it was given the cleaned path without the trailing separator passed in.
        QCOMPARE(askedFor, asked ? QStringList{QDir::cleanPath(dir.filePath("prog"))} : QStringList());
        QCOMPARE(c.dir, QDir::cleanPath(dir.filePath(home)));
        QCOMPARE(c.fellBack, home == QLatin1String("fallback"));
        // The program folder is reported even when the home ends up elsewhere.
        QCOMPARE(c.programDir, QDir::cleanPath(dir.filePath("prog")));
        QVERIFY(QFileInfo(c.dir).isDir());
    }

    void optionThatCannotBeMadeSaysSoInChinese()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString named = dir.filePath("file/sub");
        const auto c = bv::common::platform::resolveHome({"--home", named}, {dir.path(), dir.path(), {}});
        QCOMPARE(c.error, QStringLiteral("无法写入文件夹：") + QDir::toNativeSeparators(QDir::cleanPath(named)));
    }

    void installedTree_data()
    {
        QTest::addColumn<QStringList>("folders"); // made under the temporary folder
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("share");       // expected; empty: not installed
        // Installed means a folder called bin with a share folder beside it. The last two rows
        // each lack one half: "build/bin" has no share, and "prog" has one but is not called bin.
        // The bellvoice folder inside share is not made in any row, so it is not required.
        QTest::newRow("system tree") << QStringList{"usr/bin", "usr/share"} << "usr/bin" << "usr/share/bellvoice";
        QTest::newRow("trailing separator") << QStringList{"opt/bin", "opt/share"} << "opt/bin/" << "opt/share/bellvoice";
        QTest::newRow("build folder") << QStringList{"build/bin"} << "build/bin" << "";
        QTest::newRow("not a bin folder") << QStringList{"prog", "share"} << "prog" << "";
    }
    void installedTree()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, program);
        QFETCH(QString, share);
        QTemporaryDir dir;
        for (const QString &f : folders)
            QVERIFY(QDir(dir.path()).mkpath(f));
        const QString prog = dir.filePath(program);
        QCOMPARE(bv::common::platform::installedShareDir(prog), share.isEmpty() ? QString() : dir.filePath(share));

        // Installed: the per-user folder, even where the program's folder
        // could be written (root), and without asking.
        bool asked = false;
        const auto c = bv::common::platform::resolveHome({}, {prog, dir.filePath("user/BellVoice/Server"), {}},
                                                         [&](const QString &) {
                                                             asked = true;
                                                             return true;
                                                         });
        QCOMPARE(c.installed, !share.isEmpty());
        QCOMPARE(asked, share.isEmpty());
        QCOMPARE(c.dir, share.isEmpty() ? QDir::cleanPath(prog) : dir.filePath("user/BellVoice/Server"));
        QVERIFY(QFileInfo(c.dir).isDir());
        // For an installed program the per-user folder is the regular home, so it does not count
        // as falling back.
        QVERIFY(!c.fellBack);
    }

    void userFolderHasAnAsciiName()
    {
        QTemporaryDir dir;
        // The per-user data folder: XDG's on Linux, the roaming application
        // data on Windows.
        const char *variable = QSysInfo::productType() == QLatin1String("windows") ? "APPDATA" : "XDG_DATA_HOME";
        const QByteArray saved = qgetenv(variable);
        qputenv(variable, QFile::encodeName(dir.filePath("data")));
        const QString server = bv::common::platform::userHomeDir(QStringLiteral("Server"));
        const QString client = bv::common::platform::userHomeDir(QStringLiteral("Client"));
        // Restored before the comparisons, which may leave the test early. qgetenv gives an empty
        // array for an unset variable, and writing that back would leave it set but empty, hence
        // the removal that follows.
        qputenv(variable, saved);
        if (saved.isEmpty())
            qunsetenv(variable);
        QCOMPARE(server, dir.filePath("data/BellVoice/Server"));
        QCOMPARE(client, dir.filePath("data/BellVoice/Client"));
    }

    // An earlier version's per-user folder (named after the window's title)
    // holds the desk's records: it is moved, not left behind.
    void earlierUserFolderIsMovedOnce()
    {
        QTemporaryDir dir;
        // The share folder beside bin makes the program count as installed, which leads
        // resolveHome to the per-user folder and so to the earlier one.
        QVERIFY(QDir(dir.path()).mkpath("usr/bin") && QDir(dir.path()).mkpath("usr/share"));
        const QString legacy = dir.filePath(QStringLiteral("data/星铃－服务端"));
        QVERIFY(QDir().mkpath(legacy + "/Data"));
        QVERIFY(writeText(legacy + "/Data/BellVoice.db", "records"));
        const QString user = dir.filePath("data/BellVoice/Server");
        const bv::common::platform::HomePlaces places{dir.filePath("usr/bin"), user, legacy};

        // data/BellVoice does not exist yet, so the new folder's parent has to be made before the
        // earlier folder can take its place.
        const auto first = bv::common::platform::resolveHome({}, places);
        QCOMPARE(first.dir, user);
        QCOMPARE(first.movedFrom, legacy);
        QVERIFY(!QFileInfo::exists(legacy));
        QCOMPARE(readText(user + "/Data/BellVoice.db"), QByteArray("records"));

        // A folder appearing again at the old place later is left alone.
        QVERIFY(QDir().mkpath(legacy));
        // The per-user folder now exists, and that decides it: the same places give the same home,
        // and nothing is moved over the records already there.
        const auto second = bv::common::platform::resolveHome({}, places);
        QCOMPARE(second.dir, user);
        QVERIFY(second.movedFrom.isEmpty());
        QVERIFY(QFileInfo::exists(legacy));
    }

    void earlierUserFolderStaysWhenItCannotMove()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("usr/bin") && QDir(dir.path()).mkpath("usr/share"));
        const QString legacy = dir.filePath("data/BellVoiceClient");
        QVERIFY(QDir().mkpath(legacy));
        QVERIFY(writeText(legacy + "/Setup.ini", "[Server]"));
        // A file where the new folder's parent would go.
        QVERIFY(writeText(dir.filePath("data/BellVoice"), ""));
        const auto c = bv::common::platform::resolveHome(
            {}, {dir.filePath("usr/bin"), dir.filePath("data/BellVoice/Client"), legacy});
        // The earlier folder stays in use as the home, so its Setup.ini is still found. Starting
        // with an empty folder would lose the settings from sight.
        QCOMPARE(c.dir, legacy);
        QVERIFY(c.movedFrom.isEmpty());
        QCOMPARE(readText(legacy + "/Setup.ini"), QByteArray("[Server]"));
    }

    void optionWithoutValueIsIgnored()
    {
        QCOMPARE(bv::common::platform::homeOption({"--home"}), QString());
        QCOMPARE(bv::common::platform::homeOption({"-x"}), QString());
    }

    // The one-instance guard's name: machine-wide without --home, one per
    // home with it, the same home however it is written.
    void instanceNameFollowsTheHome()
    {
        using bv::common::platform::instanceName;
        const QString base = QStringLiteral("星铃rudazova");
        QCOMPARE(instanceName(base, {}), base);
        QCOMPARE(instanceName(base, {"-x"}), base);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("a/b"));
        QVERIFY(QDir(dir.path()).mkpath("c"));
#ifndef Q_OS_WIN
        // On Windows QFile::link makes a shortcut file, not a link the file
        // system follows.
        QVERIFY(QFile::link(dir.filePath("a/b"), dir.filePath("link")));
#endif
        // The reference for the comparisons below. A trailing separator, a detour through "..", a
        // link and a relative path all lead to a/b and must give this same name; otherwise two
        // instances could run on one home.
        const QString a = instanceName(base, {"--home", dir.filePath("a/b")});
        QVERIFY(a.startsWith(base + u'-'));
        QVERIFY(a != base);
        QCOMPARE(instanceName(base, {"--home=" + dir.filePath("a/b/")}), a);
        QCOMPARE(instanceName(base, {"--home", dir.filePath("a/../a/b")}), a);
#ifndef Q_OS_WIN
        QCOMPARE(instanceName(base, {"--home", dir.filePath("link")}), a);
#endif
        const QString old = QDir::currentPath();
        // From inside "a", the relative path "b" means a/b.
        QVERIFY(QDir::setCurrent(dir.filePath("a")));
        QCOMPARE(instanceName(base, {"--home", "b"}), a);
        // The current folder lies inside the temporary one, so the process has to leave it before
        // that is deleted at the end of the test.
        QVERIFY(QDir::setCurrent(old));
        QVERIFY(instanceName(base, {"--home", dir.filePath("c")}) != a);
        // A home not made yet has a name of its own too.
        QVERIFY(instanceName(base, {"--home", dir.filePath("new")}) != base);
    }
};

QTEST_GUILESS_MAIN(TestHome)
#include "tst_home.moc"
