/*
 * Reads the server address from an ini file and writes the completed settings back.
 * readAndWriteBack() picks the source file, splits it into lines, looks up IP and Port through
 * sectionRange() and findKey(), fills in defaults and passes both to setValue() before saving.
 * Working on the lines themselves lets comments, other sections and their order survive the
 * rewrite. value() reads the home's own file anew on each call and does not turn to the fallback.
 */
#include "client/core/setupini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace bv::client {

namespace {

// The file as lines, without line ends. A file that does not exist or cannot
// be read is empty.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // A final line end leaves an empty last element. Dropping it keeps the write-back, which adds
    // a line end itself, from growing the file by a blank line each time.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// readLines() gives an empty list for a missing file and for an empty one; this tells them apart.
bool isReadableFile(const QString &path)
{
    QFile f(path);
    return QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly);
}

bool isSectionLine(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'[') || !t.endsWith(u']'))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// Index range [begin, end) of the section's body, or begin = -1.
std::pair<qsizetype, qsizetype> sectionRange(const QStringList &lines, const QString &section)
{
    qsizetype begin = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name;
        if (!isSectionLine(lines.at(i), &name))
            continue;
        // The next header of any name closes the range, so a repeated section counts only in its
        // first occurrence. Headers at index 0 and 3 give {1, 3}.
        if (begin >= 0)
            return {begin, i};
        if (name.compare(section, Qt::CaseInsensitive) == 0)
            begin = i + 1;
    }
    return {begin, lines.size()};
}

// Index of the key's line within the range, or -1; *value gets the raw text
// after the "=".
qsizetype findKey(const QStringList &lines, std::pair<qsizetype, qsizetype> range,
                  const QString &key, QString *value)
{
    if (range.first < 0)
        return -1;
    for (qsizetype i = range.first; i < range.second; ++i) {
        const QString &line = lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without "=", lines that start with it and so have no key, and comment lines.
        if (eq <= 0 || line.trimmed().startsWith(u';'))
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            // The first match wins; the value keeps its surrounding blanks.
            if (value)
                *value = line.mid(eq + 1);
            return i;
        }
    }
    return -1;
}

void setValue(QStringList &lines, const QString &section, const QString &key,
              const QString &value)
{
    auto range = sectionRange(lines, section);
    if (range.first < 0) {
        lines.append(u'[' + section + u']');
        // An empty range just past the new header: the key search finds nothing and the entry is
        // inserted at the end.
        range = {lines.size(), lines.size()};
    }
    const qsizetype at = findKey(lines, range, key, nullptr);
    if (at >= 0) {
        // The key keeps its spelling; only the value changes.
        lines[at] = lines.at(at).left(lines.at(at).indexOf(u'=') + 1) + value;
        return;
    }
    const QString entry = key + u'=' + value;
    // After the section's last non-blank line, so a blank separator line
    // before the next section stays where it was.
    qsizetype insert = range.second;
    while (insert > range.first && lines.at(insert - 1).trimmed().isEmpty())
        --insert;
    lines.insert(insert, entry);
}

} // namespace

SetupIni::SetupIni(const QString &path) : m_path(path) {}

QString SetupIni::value(const QString &section, const QString &key) const
{
    const QStringList lines = readLines(m_path);
    QString v;
    findKey(lines, sectionRange(lines, section), key, &v);
    return v;
}

bool SetupIni::anyFile() const
{
    return QFileInfo::exists(m_path) || (!m_fallbackFile.isEmpty() && QFileInfo::exists(m_fallbackFile));
}

// An empty result means there is no second file, and readAndWriteBack() then works on the home's
// own file alone. fellBack matters only for a home that is not installed.
QString fallbackSetupFile(const bv::common::platform::HomeChoice &home)
{
    if (home.installed)
        return QString::fromLatin1(SetupIni::kCafeFile);
    return home.fellBack ? QDir(home.programDir).filePath(QString::fromLatin1(SetupIni::kFileName))
                         : QString();
}

bool SetupIni::readAndWriteBack(ServerSetting *out, QString *error)
{
    // The home's own file wins; without one, the second file is read and
    // nothing is written.
    const bool ownFile = m_fallbackFile.isEmpty() || QFileInfo::exists(m_path);
    const QString source = ownFile ? m_path : m_fallbackFile;
    const bool found = isReadableFile(source);
    QStringList lines = readLines(source);
    const auto range = sectionRange(lines, QStringLiteral("Server"));
    QString ip;
    QString port;
    findKey(lines, range, QStringLiteral("IP"), &ip);
    findKey(lines, range, QStringLiteral("Port"), &port);
    // Trimming serves only this test; a value that is not blank is passed on as it was read.
    if (ip.trimmed().isEmpty())
        ip = QString::fromLatin1(kDefaultIp);
    if (port.trimmed().isEmpty())
        port = QString::fromLatin1(kDefaultPort);
    // Filled before any writing, so the caller has an address to connect to even when saving fails
    // and false is returned.
    out->ip = ip;
    out->port = port;
    out->readFrom = found ? source : QString();
    out->missing.clear();
    if (!ownFile) {
        if (!found)
            out->missing = QStringLiteral("找不到设置文件 %1，已查找：\n%2\n%3\n"
                                          "请把写好服务器地址的 %1 放在文件夹 %4 中。"
                                          "现在连接默认服务器 %5，端口 %6。")
                               .arg(QString::fromLatin1(kFileName), QDir::toNativeSeparators(m_path),
                                    QDir::toNativeSeparators(m_fallbackFile),
                                    QDir::toNativeSeparators(QFileInfo(m_fallbackFile).absolutePath()), ip,
                                    port);
        // A missing fallback still counts as success: the defaults stand in *out and the text in
        // out->missing tells the user.
        return true;
    }

    setValue(lines, QStringLiteral("Server"), QStringLiteral("IP"), ip);
    setValue(lines, QStringLiteral("Server"), QStringLiteral("Port"), port);
    // Line ends become CRLF here, also for a file that was read with bare LF.
    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();

    QSaveFile f(m_path);
    // QSaveFile normally writes a temporary file and replaces the target on commit(). The fallback
    // writes straight into the target where no temporary file can be created, giving up that
    // all-or-nothing replacement.
    f.setDirectWriteFallback(true);
    if (QFileInfo(m_path).isDir() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()
        || !f.commit()) {
        if (error)
            *error = QStringLiteral("无法写入文件：%1").arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    return true;
}

} // namespace bv::client
