/*
 * Runs a Node script as a child process and trades one line of JSON for another with it.
 * missingParts() comes first, as it checks what start() and the script rely on; start() launches
 * Node, each step() writes a command and blocks until its answer line, and quit() ends the
 * process. Output collects in m_pending until a line is complete, while m_stderr keeps what the
 * script printed there, to be quoted in error messages.
 */
#include "tests/browser/browserdriver.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace bv::test {

namespace {

QString driverScript() { return qEnvironmentVariable("BV_BROWSER_DRIVER"); }
QString modulesFolder() { return qEnvironmentVariable("BV_BROWSER_MODULES"); }
QString node() { return QStandardPaths::findExecutable(QStringLiteral("node")); }

} // namespace

QString BrowserDriver::chromium()
{
    // A path named here wins over PATH and is returned as it stands, without a look at whether the
    // file exists.
    const QString named = qEnvironmentVariable("BV_CHROMIUM");
    if (!named.isEmpty())
        return named;
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString BrowserDriver::missingParts()
{
    // Gathers every gap before returning, so one run reports them all.
    QStringList missing;
    if (node().isEmpty())
        missing << QStringLiteral("node (Debian package nodejs)");
    if (chromium().isEmpty())
        missing << QStringLiteral("chromium (Debian package chromium)");
    if (!QFileInfo(driverScript()).isFile())
        missing << QStringLiteral("the driver script (BV_BROWSER_DRIVER=%1)").arg(driverScript());
    if (!QFileInfo(modulesFolder() + QStringLiteral("/puppeteer-core/package.json")).isFile())
        missing << QStringLiteral("puppeteer-core in %1 (ctest runs browser_npm_ci first)").arg(modulesFolder());
    if (missing.isEmpty())
        return {};
    return QStringLiteral("missing: ") + missing.join(QStringLiteral(", "))
        + QStringLiteral(" (./test.sh installs them through tools/setup.sh)");
}

BrowserDriver::~BrowserDriver()
{
    quit();
}

bool BrowserDriver::start()
{
    // Starts from the test's own environment, so that Node keeps PATH and the rest; NODE_PATH is
    // set for the child only.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The driver sits in the checkout, its packages in the build folder.
    env.insert(QStringLiteral("NODE_PATH"), modulesFolder());
    m_proc.setProcessEnvironment(env);
    m_proc.setProgram(node());
    m_proc.setArguments({driverScript()});
    m_proc.start();
    if (!m_proc.waitForStarted(30000)) {
        m_error = QStringLiteral("node did not start: ") + m_proc.errorString();
        return false;
    }
    return true;
}

QJsonObject BrowserDriver::step(const QJsonObject &command, int waitMs)
{
    m_error.clear();
    if (m_proc.state() != QProcess::Running) {
        m_error = QStringLiteral("the driver is not running; it said: ") + QString::fromUtf8(m_stderr);
        return {};
    }
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and ends the command.
    m_proc.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    QDeadlineTimer deadline(waitMs);
    while (true) {
        m_stderr += m_proc.readAllStandardError();
        const qsizetype end = m_pending.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = m_pending.left(end);
            // Takes the newline too; bytes after it stay for the next step().
            m_pending.remove(0, end + 1);
            QJsonParseError parseError;
            const QJsonObject answer = QJsonDocument::fromJson(line, &parseError).object();
            if (parseError.error != QJsonParseError::NoError) {
                m_error = QStringLiteral("the driver answered no JSON: ") + QString::fromUtf8(line);
                return {};
            }
            // A missing "ok" counts as failure. A success holds at least that key, so callers can
            // tell the two apart with isEmpty().
            if (!answer.value(QStringLiteral("ok")).toBool()) {
                m_error = answer.value(QStringLiteral("error")).toString();
                return {};
            }
            return answer;
        }
        // Checked after the search for a line, so an answer written just before the process ended
        // is still returned.
        if (m_proc.state() != QProcess::Running) {
            m_error = QStringLiteral("the driver ended during \"%1\"; it said: %2")
                          .arg(command.value(QStringLiteral("step")).toString(), QString::fromUtf8(m_stderr));
            return {};
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("no answer to \"%1\" within %2 ms; the driver said: %3")
                          .arg(command.value(QStringLiteral("step")).toString())
                          .arg(waitMs)
                          .arg(QString::fromUtf8(m_stderr));
            return {};
        }
        // Waits a second at most, so stderr, the process state and the deadline are looked at
        // again; with 300 ms left it waits 300.
        m_proc.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        m_pending += m_proc.readAllStandardOutput();
    }
}

void BrowserDriver::quit()
{
    // Also ends the destructor's call after an explicit quit().
    if (m_proc.state() == QProcess::NotRunning)
        return;
    m_proc.write("{\"step\":\"quit\"}\n");
    m_proc.closeWriteChannel();
    if (m_proc.waitForFinished(30000))
        return;
    // Puppeteer closes the browser it started on SIGTERM.
    m_proc.terminate();
    if (!m_proc.waitForFinished(15000)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

} // namespace bv::test
