// Lines, datagrams, requests and replies, the client's payload fields,
// numbers and date-time text. The record blocks are in protocol_blocks.cpp,
// GBK at the boundary in protocol_gbk.cpp (protocol_gbk_win.cpp on Windows).

#include "common/protocol/protocol.h"

#include <QRegularExpression>

#include <cstring>

namespace bv::common::proto {

namespace {

// A space is not among these, which lets parseDatagram() take the first space as the end of the
// type.
bool isTypeChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
        || c == '_';
}

// Splits "<head> <spaces> <rest>": head is the bytes before the first space,
// further spaces are skipped, the rest is kept as it is.
std::pair<QByteArray, QByteArray> splitAtFirstSpace(const QByteArray &line)
{
    // "GET  a b" gives "GET" and "a b". Without a space the whole line is the head and the rest is
    // empty.
    const qsizetype sp = line.indexOf(' ');
    if (sp < 0)
        return {line, QByteArray()};
    qsizetype rest = sp + 1;
    while (rest < line.size() && line.at(rest) == ' ')
        ++rest;
    return {line.left(sp), line.mid(rest)};
}

} // namespace

// ---- line framing -------------------------------------------------------

LineFramer::LineFramer(qsizetype maxLine) : m_max(maxLine) {}

// Moves each completed line to m_lines and keeps the unfinished end in m_tail, so a line may
// arrive in pieces over several calls. An overflow lasts until clear(); lines completed before it
// can still be taken.
bool LineFramer::feed(const QByteArray &bytes)
{
    if (m_overflow)
        return false;
    const char *data = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    while (start < n) {
        // Only the new bytes are scanned for LF: the tail kept from earlier
        // feeds is known to hold none, so long lines cost linear time.
        const void *hit = std::memchr(data + start, kLF, size_t(n - start));
        if (!hit) {
            // With a limit of 10, ten bytes and a CR may wait for their LF, while eleven bytes
            // without a CR at the end overflow at once.
            const qsizetype add = n - start;
            const qsizetype pending = m_tail.size() + add;
            // One byte of grace: a CR in last position may still be the
            // first half of the line end.
            if (pending > m_max + 1 || (pending == m_max + 1 && data[n - 1] != kCR)) {
                m_overflow = true;
                m_tail.clear();
                return false;
            }
            m_tail.append(data + start, add);
            return true;
        }
        const qsizetype lf = static_cast<const char *>(hit) - data;
        qsizetype len = lf - start;
        // The tail becomes the start of this line and must be empty before the next one begins.
        QByteArray line = std::move(m_tail);
        m_tail = QByteArray();
        // Tested before the append, so that an oversized line is not copied first. The extra byte
        // allows for a CR; the exact limit is tested once that is gone.
        if (line.size() + len > m_max + 1) {
            m_overflow = true;
            return false;
        }
        line.append(data + start, len);
        // A bare LF ends a line too, and just one CR is removed: "a", CR, CR, LF leaves "a" and
        // one CR.
        if (!line.isEmpty() && line.back() == kCR)
            line.chop(1);
        if (line.size() > m_max) {
            m_overflow = true;
            return false;
        }
        m_lines.append(std::move(line));
        start = lf + 1;
    }
    return true;
}

bool LineFramer::hasLine() const
{
    return m_head < m_lines.size();
}

// An empty result can also be a genuine empty line, so ask hasLine() first. Taking a line moves
// m_head on instead of shifting the list; the used slots are released when the last line has been
// taken.
QByteArray LineFramer::takeLine()
{
    if (m_head >= m_lines.size())
        return QByteArray();
    QByteArray line = std::move(m_lines[m_head]);
    ++m_head;
    if (m_head == m_lines.size()) {
        m_lines.clear();
        m_head = 0;
    }
    return line;
}

bool LineFramer::overflowed() const
{
    return m_overflow;
}

// Counts the unfinished line, not the lines waiting in the queue. It is 0 after an overflow, which
// drops the tail.
qsizetype LineFramer::pendingBytes() const
{
    return m_tail.size();
}

void LineFramer::clear()
{
    m_lines.clear();
    m_head = 0;
    m_tail.clear();
    m_overflow = false;
}

// ---- datagrams ---------------------------------------------------------

QString datagramErrorText(DatagramError e)
{
    switch (e) {
    case DatagramError::None:
        return QString();
    case DatagramError::EmptyType:
        return QStringLiteral("SendDatagramToClient: DGramType is empty");
    case DatagramError::InvalidTypeChar:
        return QStringLiteral("SendDatagramToClient: DGramType contains an invalid character");
    }
    return QString();
}

DatagramError checkDatagramType(const QByteArray &type)
{
    if (type.isEmpty())
        return DatagramError::EmptyType;
    for (char c : type)
        if (!isTypeChar(c))
            return DatagramError::InvalidTypeChar;
    return DatagramError::None;
}

// The result holds no CR, LF or NUL and so fits on one line: with '\\' as esc, the bytes a, LF, b
// become a\Lb. esc must not be one of those three bytes, nor C, L or N: with 'C', an escaped CR
// would read back as a plain C.
QByteArray escapeDatagramPayload(const QByteArray &payload, char esc)
{
    QByteArray out;
    // Room for about one escape in eight bytes; with more of them the array simply grows.
    out.reserve(payload.size() + payload.size() / 8 + 4);
    for (char c : payload) {
        if (c == esc) {
            out.append(esc).append(esc);
        } else if (c == kCR) {
            out.append(esc).append('C');
        } else if (c == kLF) {
            out.append(esc).append('L');
        } else if (c == kNUL) {
            out.append(esc).append('N');
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray unescapeDatagramPayload(const QByteArray &escaped, char esc)
{
    QByteArray out;
    out.reserve(escaped.size());
    const qsizetype n = escaped.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = escaped.at(i);
        if (c != esc) {
            out.append(c);
            continue;
        }
        if (i + 1 >= n) {
            // A lone escape byte at the very end: keep it rather than lose it.
            out.append(c);
            break;
        }
        // The second byte is consumed here, so a doubled escape byte falls to the default case and
        // yields one, without starting a new sequence. An unknown letter stands for itself.
        const char x = escaped.at(++i);
        switch (x) {
        case 'C': out.append(kCR); break;
        case 'L': out.append(kLF); break;
        case 'N': out.append(kNUL); break;
        default: out.append(x); break;
        }
    }
    return out;
}

// *err is written on success too, so the caller need not preset it. A refused type gives an empty
// array, without even a line end.
QByteArray encodeDatagram(const QByteArray &type, const QByteArray &payload, DatagramError *err)
{
    const DatagramError e = checkDatagramType(type);
    if (err)
        *err = e;
    if (e != DatagramError::None)
        return QByteArray();
    QByteArray line;
    line.reserve(type.size() + payload.size() + payload.size() / 8 + 6);
    // The escape byte in use is written ahead of the payload, and parseDatagram() reads it from
    // there instead of assuming kEscape.
    line.append('^').append(type).append(' ').append(kEscape);
    line.append(escapeDatagramPayload(payload, kEscape));
    line.append(kCR).append(kLF);
    return line;
}

bool isDatagramLine(const QByteArray &line)
{
    return line.size() > 2 && line.at(0) == '^';
}

std::optional<Datagram> parseDatagram(const QByteArray &line)
{
    if (!isDatagramLine(line))
        return std::nullopt;
    // The search starts after the '^'. In "^ x" the type is empty and checkDatagramType() refuses
    // it. A byte must follow the space, as it names the escape; the payload after it may be empty.
    const qsizetype sp = line.indexOf(' ', 1);
    if (sp < 0 || sp + 1 >= line.size())
        return std::nullopt;
    Datagram d;
    d.type = line.mid(1, sp - 1);
    if (checkDatagramType(d.type) != DatagramError::None)
        return std::nullopt;
    const char esc = line.at(sp + 1);
    d.payload = unescapeDatagramPayload(line.mid(sp + 2), esc);
    return d;
}

// ---- requests and replies ----------------------------------------------

QByteArray encodeRequest(const QByteArray &function, const Records &records)
{
    // The function name must hold no space, because parseRequest() cuts at the first one.
    QByteArray line = function;
    line.append(' ').append(encodeBlock(records)).append(kCR).append(kLF);
    return line;
}

QByteArray encodeReply(int status, const QByteArray &block)
{
    QByteArray line = QByteArray::number(status);
    // The 3 covers the space, CR and LF.
    line.reserve(line.size() + block.size() + 3);
    line.append(' ').append(block).append(kCR).append(kLF);
    return line;
}

Request parseRequest(const QByteArray &line)
{
    auto [head, rest] = splitAtFirstSpace(line);
    return Request{std::move(head), std::move(rest)};
}

Reply parseReply(const QByteArray &line)
{
    auto [head, rest] = splitAtFirstSpace(line);
    return Reply{std::move(head), std::move(rest)};
}

// ---- client payloads ---------------------------------------------------

QByteArray logonPayload(const QByteArray &machine)
{
    return '@' + machine + '#';
}

QByteArray callPayload(const QByteArray &kind, const QByteArray &text)
{
    // Cutting takes the first '#', so the text may contain more of them but kind may not.
    return '@' + kind + '#' + text;
}

QByteArray salePayload(const QByteArray &gid, const QByteArray &count, const QByteArray &remark)
{
    return '@' + gid + '#' + count + '$' + remark;
}

// One cut serves the three payload forms above, and the caller picks the fields its form has.
// "@42#3$cold" gives name "42", afterHash "3$cold", quantity "3" and remark "cold". Each mark
// counts at its first place in the line; a missing or misplaced one leaves its fields empty.
ClientFields cutClientFields(const QByteArray &line)
{
    const qsizetype at = line.indexOf('@');
    const qsizetype hash = line.indexOf('#');
    const qsizetype dollar = line.indexOf('$');
    ClientFields f;
    if (at >= 0 && hash > at)
        f.name = line.mid(at + 1, hash - at - 1);
    if (hash >= 0)
        f.afterHash = line.mid(hash + 1);
    if (hash >= 0 && dollar > hash)
        f.quantity = line.mid(hash + 1, dollar - hash - 1);
    if (dollar >= 0)
        f.remark = line.mid(dollar + 1);
    return f;
}

// ---- date-time text ----------------------------------------------------

QString dateTimeToText(const QDateTime &dt)
{
    if (!dt.isValid())
        return QString();
    const QString date = dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    // Midnight is written as the date alone, which textToDateTime() reads back as midnight.
    if (dt.time() == QTime(0, 0))
        return date;
    return date + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

QDateTime textToDateTime(const QString &text)
{
    // The \2 demands the same separator twice: 2024/1/5 matches, 2024-1/5 does not. The time is
    // optional, and so are its seconds.
    static const QRegularExpression re(QStringLiteral(
        "^\\s*([0-9]{4})([-/])([0-9]{1,2})\\2([0-9]{1,2})"
        "(?:\\s+([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return QDateTime();
    // The pattern checks digit counts alone; QDate refuses 30 February here, as QTime refuses
    // 25:00 below.
    const QDate date(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    if (!date.isValid())
        return QDateTime();
    QTime time(0, 0);
    if (m.hasCaptured(5)) {
        const int sec = m.hasCaptured(7) ? m.captured(7).toInt() : 0;
        time = QTime(m.captured(5).toInt(), m.captured(6).toInt(), sec);
        if (!time.isValid())
            return QDateTime();
    }
    return QDateTime(date, time);
}

namespace {
// Day number of 1 January of the year 1 is 1.
const qint64 kDayOneJulian = QDate(1, 1, 1).toJulianDay();
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
} // namespace

// Writes milliseconds since midnight, then the day number: one second past midnight on 2 January
// of the year 1 is "1000;2".
QByteArray encodeSqlDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return QByteArray();
    const qint64 day = dt.date().toJulianDay() - kDayOneJulian + 1;
    const int ms = dt.time().msecsSinceStartOfDay();
    return QByteArray::number(ms) + ';' + QByteArray::number(day);
}

// Accepts plain digits alone, with no sign or blank. Comparing with max after each digit stops a
// long number before it can overflow, provided max * 10 + 9 fits into a qint64.
std::optional<qint64> parseDigits(QByteArrayView text, qint64 max)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > max)
            return std::nullopt;
    }
    return v;
}

std::optional<QDateTime> decodeSqlDateTime(const QByteArray &text)
{
    // Days up to 31 December 9999, the last day a date value can hold.
    static const qint64 maxDay = QDate(9999, 12, 31).toJulianDay() - kDayOneJulian + 1;
    const qsizetype semi = text.indexOf(';');
    if (semi < 0)
        return std::nullopt;
    // The largest time is 86399999, the last millisecond of a day. A second ';' lands in the day
    // part and is refused there as a non-digit.
    const auto ms = parseDigits(QByteArrayView(text).first(semi), kMsPerDay - 1);
    const auto day = parseDigits(QByteArrayView(text).sliced(semi + 1), maxDay);
    if (!ms || !day || *day < 1)
        return std::nullopt;
    // Undoes the + 1 of encodeSqlDateTime(): day 1 becomes 1 January of the year 1.
    const QDate date = QDate::fromJulianDay(*day - 1 + kDayOneJulian);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(*ms)));
}

} // namespace bv::common::proto
