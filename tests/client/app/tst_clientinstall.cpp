// The real BellVoiceClient installed the way a cafe may do it: in a program
// folder its user cannot write to, with the desk's Setup.ini placed beside
// it, started without --home. Its home falls back to the per-user folder,
// and it must still find the desk, or say where it looked for the file.
// Run as an unprivileged user (root's writes ignore the folder's rights), so
// the program's own check of its folder is the real one.
#include "tests/support/fakeserver.h"
#include "tests/support/files.h"
#include "tests/support/nolan.h"
#include "tests/support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using bv::test::clientIni;
using bv::test::FakeServer;
using bv::test::readFile;
using bv::test::writeFile;

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kStartMs = 20000;

// A program folder, made read-only once filled, and a user's own folders.
class Installation {
public:
    explicit Installation(const QByteArray &setupIni)
    {
        const QString bin = QDir(qEnvironmentVariable("BV_BIN_DIR")).filePath(QStringLiteral("BellVoiceClient"));
        m_ok = m_root.isValid() && QFileInfo(bin).isExecutable()
            && QDir().mkpath(prog()) && QDir().mkpath(user()) && QDir().mkpath(runtime())
            && QFile::copy(bin, program())
            && (setupIni.isEmpty() || writeFile(prog() + QStringLiteral("/Setup.ini"), setupIni))
            && QFile(boxes()).open(QIODevice::WriteOnly);
        // Everyone may pass through and read; only the user owns its folders.
        m_ok = m_ok && ::chmod(QFile::encodeName(m_root.path()).constData(), 0755) == 0
            && ::chmod(QFile::encodeName(program()).constData(), 0755) == 0
            && ::chmod(QFile::encodeName(prog()).constData(), 0555) == 0;
        if (m_ok && ::geteuid() == 0) {
            for (const QString &p : {user(), runtime(), boxes()})
                m_ok = m_ok && ::chown(QFile::encodeName(p).constData(), kNobody, kNobody) == 0;
        }
        m_ok = m_ok && ::chmod(QFile::encodeName(runtime()).constData(), 0700) == 0;
    }
    ~Installation()
    {
        QFile::setPermissions(prog(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool ok() const { return m_ok; }

    QString prog() const { return m_root.filePath(QStringLiteral("prog")); }
    QString program() const { return prog() + QStringLiteral("/BellVoiceClient"); }
    QString user() const { return m_root.filePath(QStringLiteral("user")); }
    QString runtime() const { return m_root.filePath(QStringLiteral("run")); }
    QString boxes() const { return user() + QStringLiteral("/boxes.txt"); }
    // Where the client's per-user home lands with XDG_DATA_HOME = user/data.
    QString userHome() const { return user() + QStringLiteral("/data/BellVoice/Client"); }

    QStringList echoed() const
    {
        return bv::test::readLines(boxes());
    }

    // Starts the program as its user would: no options. noLan: on a LAN
    // without any desk (tests/support/nolan.h).
    void start(QProcess &proc, bool noLan = false) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), user());
        env.insert(QStringLiteral("XDG_DATA_HOME"), user() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), user() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), user() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("BV_MESSAGEBOX_ECHO"), boxes());
        env.remove(QStringLiteral("BV_MESSAGEBOX_ANSWER"));
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.setWorkingDirectory(user());
        QString program = this->program();
        QStringList args;
        if (::geteuid() == 0) {
            args = {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                    QStringLiteral("--clear-groups"), QStringLiteral("--"), program};
            program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        }
        if (noLan)
            bv::test::withoutLan(program, args);
        proc.setProgram(program);
        proc.setArguments(args);
        proc.start();
    }

private:
    QTemporaryDir m_root;
    bool m_ok = false;
};

void stop(QProcess &proc)
{
    if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(10000);
    }
}

} // namespace

class TestClientInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void setupBesideProgramReachesDesk();
    void noSetupAnywhereSaysWhere();
};

void TestClientInstall::initTestCase()
{
    const QString bin = QDir(qEnvironmentVariable("BV_BIN_DIR")).filePath(QStringLiteral("BellVoiceClient"));
    QVERIFY2(QFileInfo(bin).isExecutable(), qPrintable(bin + QStringLiteral(" is missing")));
    if (::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("running as root without setpriv: the program folder's rights would not count");
}

void TestClientInstall::setupBesideProgramReachesDesk()
{
    FakeServer desk;
    const QByteArray setup = clientIni(desk.port());
    Installation inst(setup);
    QVERIFY(inst.ok());
    QProcess proc;
    inst.start(proc);
    const bool loggedOn = desk.waitForLines(2, -1, kStartMs);
    const QByteArray output = proc.readAll();
    stop(proc);
    QVERIFY2(loggedOn, (output + "\nboxes: " + readFile(inst.boxes())).constData());
    QVERIFY(desk.lines().at(1).contains("BellLogon"));
    QCOMPARE(inst.echoed(), QStringList());
    // Read where it lies; nothing copied that could go stale.
    QCOMPARE(readFile(inst.prog() + QStringLiteral("/Setup.ini")), setup);
    QVERIFY(QFileInfo(inst.userHome()).isDir());
    QVERIFY(!QFileInfo::exists(inst.userHome() + QStringLiteral("/Setup.ini")));
}

void TestClientInstall::noSetupAnywhereSaysWhere()
{
    Installation inst({});
    QVERIFY(inst.ok());
    QProcess proc;
    inst.start(proc, true);   // and no desk on its LAN, which it asks first
    QTRY_VERIFY2_WITH_TIMEOUT(!inst.echoed().isEmpty(), proc.readAll().constData(), kStartMs);
    stop(proc);
    const QString first = inst.echoed().first();
    QVERIFY2(first.startsWith(QStringLiteral("错误: 找不到设置文件 Setup.ini，已查找：")), qPrintable(first));
    QVERIFY2(first.contains(inst.userHome() + QStringLiteral("/Setup.ini")), qPrintable(first));
    QVERIFY2(first.contains(inst.prog() + QStringLiteral("/Setup.ini")), qPrintable(first));
    QVERIFY(!QFileInfo::exists(inst.userHome() + QStringLiteral("/Setup.ini")));
}

QTEST_GUILESS_MAIN(TestClientInstall)
#include "tst_clientinstall.moc"
