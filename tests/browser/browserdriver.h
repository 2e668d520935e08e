#pragma once
// The headless browser of the browser tests, as a step-by-step driver: a
// Node process running phonedriver.js (puppeteer-core over the system's
// Chromium) that takes one JSON command a line and answers one JSON line.
// The browser goes with the driver: closed on quit(), when its input ends,
// or when the driver is told to terminate.

#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace bv::test {

class BrowserDriver {
public:
    BrowserDriver() = default;
    BrowserDriver(const BrowserDriver &) = delete;
    BrowserDriver &operator=(const BrowserDriver &) = delete;
    ~BrowserDriver();

    // What a run needs, found where the test's environment and PATH say;
    // empty when everything is there, else what is missing and how to get it.
    static QString missingParts();
    static QString chromium();

    // Starts Node with the driver; false, with error(), when it did not start.
    bool start();
    // One step: the command's answer when it says ok, else an empty object
    // and error() tells what the page showed or why the driver failed.
    QJsonObject step(const QJsonObject &command, int waitMs);
    QString error() const { return m_error; }
    // Closes the browser and waits for the driver to end; kills what is left.
    void quit();

private:
    QProcess m_proc;
    QByteArray m_pending;
    QByteArray m_stderr;
    QString m_error;
};

} // namespace bv::test
