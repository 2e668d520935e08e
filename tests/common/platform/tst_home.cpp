// Home folder of both programs: --home, the program's folder, the per-user
// fallback when the program's folder cannot hold files.
#include "common/platform/home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestHome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void homeFromOption_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("separate") << QStringList{"--home", "@"};
        QTest::newRow("joined") << QStringList{"--home=@"};
        QTest::newRow("among others") << QStringList{"-x", "--home", "@", "y"};
    }
    void homeFromOption()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString home = dir.filePath("desk/home");
        args.replaceInStrings("@", home);
        const auto c = bv::common::platform::resolveHome(args, dir.filePath("prog"), dir.filePath("fallback"));
        QVERIFY(c.fromOption);
        QVERIFY(c.error.isEmpty());
        QCOMPARE(c.dir, QDir::cleanPath(home));
        QVERIFY(QFileInfo(home).isDir()); // created
    }

    void homeDefaultsToProgramFolder()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("prog");
        const auto c = bv::common::platform::resolveHome({}, dir.filePath("prog"), dir.filePath("fallback"));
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
        QVERIFY(!bv::common::platform::isWritableDir(prog));
        const auto c = bv::common::platform::resolveHome({}, prog, dir.filePath("fallback"));
        QFile::setPermissions(dir.filePath("prog"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(c.fellBack);
        QCOMPARE(c.dir, QDir::cleanPath(dir.filePath("fallback")));
        QVERIFY(QFileInfo(c.dir).isDir());
    }

    void homeOptionThatCannotBeMade()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto c = bv::common::platform::resolveHome({"--home", dir.filePath("file/sub")}, dir.path(), dir.path());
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
        const auto c = bv::common::platform::resolveHome(args, dir.filePath("prog/"), dir.filePath("fallback"),
                                                 [&](const QString &d) {
                                                     askedFor.append(d);
                                                     return writable;
                                                 });
        QCOMPARE(askedFor, asked ? QStringList{QDir::cleanPath(dir.filePath("prog"))} : QStringList());
        QCOMPARE(c.dir, QDir::cleanPath(dir.filePath(home)));
        QCOMPARE(c.fellBack, home == QLatin1String("fallback"));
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
        const auto c = bv::common::platform::resolveHome({"--home", named}, dir.path(), dir.path());
        QCOMPARE(c.error, QStringLiteral("无法写入文件夹：") + QDir::toNativeSeparators(QDir::cleanPath(named)));
    }

    void optionWithoutValueIsIgnored()
    {
        QCOMPARE(bv::common::platform::homeOption({"--home"}), QString());
        QCOMPARE(bv::common::platform::homeOption({"-x"}), QString());
    }
};

QTEST_GUILESS_MAIN(TestHome)
#include "tst_home.moc"
