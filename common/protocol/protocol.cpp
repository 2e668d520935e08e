#include "common/protocol/protocol.h"

#include <QRegularExpression>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace bv::common::proto {

namespace {

constexpr char kLF = 0x0A;
constexpr char kNUL = 0x00;

bool isTypeChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
        || c == '_';
}

// Splits "<head> <spaces> <rest>": head is the bytes before the first space,
// further spaces are skipped, the rest is kept as it is.
std::pair<QByteArray, QByteArray> splitAtFirstSpace(const QByteArray &line)
{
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
        QByteArray line = std::move(m_tail);
        m_tail = QByteArray();
        if (line.size() + len > m_max + 1) {
            m_overflow = true;
            return false;
        }
        line.append(data + start, len);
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

QByteArray escapeDatagramPayload(const QByteArray &payload, char esc)
{
    QByteArray out;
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

QByteArray encodeDatagram(const QByteArray &type, const QByteArray &payload, DatagramError *err)
{
    const DatagramError e = checkDatagramType(type);
    if (err)
        *err = e;
    if (e != DatagramError::None)
        return QByteArray();
    QByteArray line;
    line.reserve(type.size() + payload.size() + payload.size() / 8 + 6);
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

// ---- record blocks -----------------------------------------------------

namespace {

constexpr bool needsFieldEscape(char c)
{
    return c == kEscape || c == kFieldSep || c == kRecordSep || c == kCR || c == '\n' || c == '\0';
}

// The same as a table: pictures are scanned a megabyte at a time.
struct EscapeTable {
    bool needs[256] = {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 256; ++c)
            needs[c] = needsFieldEscape(char(c));
    }
};
constexpr EscapeTable kEscapeTable;

inline bool needsEscapeFast(char c)
{
    return kEscapeTable.needs[static_cast<unsigned char>(c)];
}

// The letter that follows the escape byte for each byte that must be
// escaped, as a table: a switch here mispredicts on every picture.
struct EscapeLetters {
    char letter[256] = {};
    constexpr EscapeLetters()
    {
        letter[static_cast<unsigned char>(kEscape)] = kEscape;
        letter[static_cast<unsigned char>(kFieldSep)] = 'F';
        letter[static_cast<unsigned char>(kRecordSep)] = 'R';
        letter[static_cast<unsigned char>(kCR)] = 'C';
        letter[static_cast<unsigned char>('\n')] = 'L';
        letter[0] = 'N';
    }
};
constexpr EscapeLetters kEscapeLetters;

inline char escapeLetter(char c)
{
    return kEscapeLetters.letter[static_cast<unsigned char>(c)];
}

#if defined(__SSE2__)
// Pictures are close to random bytes, so one byte in about forty needs
// escaping and runs are short: a byte-by-byte scan cost more than sending the
// reply. A chunk of bytes is tested at once and copied whole; each escaped
// byte writes its pair and copies the rest of the chunk again one place
// further, which stays cheap even where almost every byte escapes (zeros of
// a bitmap). Reads stay inside the value (the loop keeps two chunks ahead)
// and writes inside the worst-case room (at least twice what is left).
// The same steps in 16 bytes (SSE2, every x86-64) and 32 (AVX2, where the
// processor has it).
#define BV_ESCAPE_CHUNKS(NAME, TARGET, VEC, WIDTH, SET1, LOAD, STORE, CMPEQ, OR, MOVEMASK, ZERO)  \
    TARGET const char *NAME(const char *p, const char *end, char *&w)                              \
    {                                                                                              \
        const VEC esc = SET1(kEscape), fs = SET1(kFieldSep), rs = SET1(kRecordSep);               \
        const VEC cr = SET1(kCR), lf = SET1('\n'), nul = ZERO();                                   \
        while (end - p >= 2 * WIDTH) {                                                             \
            const VEC v = LOAD(reinterpret_cast<const VEC *>(p));                                  \
            const VEC hit = OR(OR(OR(CMPEQ(v, esc), CMPEQ(v, fs)), OR(CMPEQ(v, rs), CMPEQ(v, cr))), \
                               OR(CMPEQ(v, lf), CMPEQ(v, nul)));                                   \
            unsigned mask = unsigned(MOVEMASK(hit));                                               \
            STORE(reinterpret_cast<VEC *>(w), v);                                                  \
            int done = 0;                                                                          \
            while (mask != 0) {                                                                    \
                const int i = std::countr_zero(mask);                                              \
                w += i - done;                                                                     \
                w[0] = kEscape;                                                                    \
                w[1] = escapeLetter(p[i]);                                                         \
                w += 2;                                                                            \
                done = i + 1;                                                                      \
                STORE(reinterpret_cast<VEC *>(w), LOAD(reinterpret_cast<const VEC *>(p + done)));  \
                mask &= mask - 1;                                                                  \
            }                                                                                      \
            w += WIDTH - done;                                                                     \
            p += WIDTH;                                                                            \
        }                                                                                          \
        return p;                                                                                  \
    }

BV_ESCAPE_CHUNKS(escapeChunks16, , __m128i, 16, _mm_set1_epi8, _mm_loadu_si128, _mm_storeu_si128,
                 _mm_cmpeq_epi8, _mm_or_si128, _mm_movemask_epi8, _mm_setzero_si128)
#if defined(__GNUC__) && defined(__x86_64__)
#define BV_HAVE_AVX2_PATH 1
BV_ESCAPE_CHUNKS(escapeChunks32, __attribute__((target("avx2"))), __m256i, 32, _mm256_set1_epi8,
                 _mm256_loadu_si256, _mm256_storeu_si256, _mm256_cmpeq_epi8, _mm256_or_si256,
                 _mm256_movemask_epi8, _mm256_setzero_si256)
#endif
#undef BV_ESCAPE_CHUNKS

const char *escapeChunks(const char *p, const char *end, char *&w)
{
#ifdef BV_HAVE_AVX2_PATH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        p = escapeChunks32(p, end, w);
#endif
    return escapeChunks16(p, end, w);
}
#endif

void appendEscapedField(QByteArray &out, const QByteArray &value)
{
    // Pictures are large: room for the worst case (every byte escaped) is
    // taken at once and the field written in place in one pass, so the reply
    // never regrows on the way; pages of that room never written are never
    // touched, and the size is cut back to what was written.
    const char *p = value.constData();
    const char *end = p + value.size();
    const qsizetype at = out.size();
    out.resize(at + 2 * value.size());
    char *w = out.data() + at;
#if defined(__SSE2__)
    p = escapeChunks(p, end, w);
#endif
    while (p < end) {
        const char *run = p;
        while (p < end && !needsEscapeFast(*p))
            ++p;
        std::memcpy(w, run, size_t(p - run));
        w += p - run;
        if (p == end)
            break;
        *w++ = kEscape;
        *w++ = escapeLetter(*p);
        ++p;
    }
    out.resize(w - out.constData());
}

void appendBlockHeader(QByteArray &out)
{
    out.append(kEscape).append(kFieldSep).append(kRecordSep);
}

} // namespace

QByteArray escapeField(const QByteArray &value)
{
    QByteArray out;
    appendEscapedField(out, value);
    return out;
}

QByteArray encodeBlock(const Records &records)
{
    BlockWriter w;
    for (const Record &r : records) {
        for (const QByteArray &f : r)
            w.addField(f);
        w.endRecord();
    }
    return w.finish();
}

BlockWriter::BlockWriter()
{
    reset();
}

void BlockWriter::addField(const QByteArray &value)
{
    appendEscapedField(m_buf, value);
    m_buf.append(kFieldSep);
    m_openRecord = true;
}

void BlockWriter::endRecord()
{
    // A record without fields would read back as no record at all, so it is
    // not written.
    if (!m_openRecord)
        return;
    m_buf.append(kRecordSep);
    m_openRecord = false;
    ++m_records;
}

QByteArray BlockWriter::finish()
{
    endRecord();
    // The empty block carries one empty record before its end mark:
    // 7F 12 14 14 14.
    if (m_records == 0)
        m_buf.append(kRecordSep);
    m_buf.append(kRecordSep);
    QByteArray out = std::move(m_buf);
    reset();
    return out;
}

void BlockWriter::reset()
{
    m_buf = QByteArray();
    m_buf.reserve(1024);
    appendBlockHeader(m_buf);
    m_openRecord = false;
    m_records = 0;
}

std::optional<Records> decodeBlock(const QByteArray &block)
{
    if (block.size() < 3)
        return std::nullopt;
    const char esc = block.at(0);
    const char fs = block.at(1);
    const char rs = block.at(2);
    if (esc == fs || esc == rs || fs == rs)
        return std::nullopt;

    Records records;
    Record record;
    QByteArray field;
    bool fieldOpen = false; // bytes read since the last separator
    const char *p = block.constData() + 3;
    const char *end = block.constData() + block.size();
    while (p < end) {
        const char *run = p;
        while (p < end && *p != esc && *p != fs && *p != rs)
            ++p;
        if (p > run) {
            field.append(run, p - run);
            fieldOpen = true;
        }
        if (p == end)
            break;
        const char c = *p++;
        if (c == esc) {
            if (p == end)
                return std::nullopt; // escape byte cut off
            switch (const char x = *p++) {
            case 'F': field.append(fs); break;
            case 'R': field.append(rs); break;
            case 'C': field.append(kCR); break;
            case 'L': field.append(kLF); break;
            case 'N': field.append(kNUL); break;
            default: field.append(x); break;
            }
            fieldOpen = true;
        } else if (c == fs) {
            record.append(std::move(field));
            field = QByteArray();
            fieldOpen = false;
        } else { // record separator
            if (fieldOpen) {
                record.append(std::move(field));
                field = QByteArray();
                fieldOpen = false;
            }
            if (!record.isEmpty()) {
                records.append(std::move(record));
                record = Record();
            }
        }
    }
    // Anything after the last record separator is an unfinished record.
    if (fieldOpen || !record.isEmpty())
        return std::nullopt;
    return records;
}

// ---- requests and replies ----------------------------------------------

QByteArray encodeRequest(const QByteArray &function, const Records &records)
{
    QByteArray line = function;
    line.append(' ').append(encodeBlock(records)).append(kCR).append(kLF);
    return line;
}

QByteArray encodeReply(int status, const QByteArray &block)
{
    QByteArray line = QByteArray::number(status);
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
    return '@' + kind + '#' + text;
}

QByteArray salePayload(const QByteArray &gid, const QByteArray &count, const QByteArray &remark)
{
    return '@' + gid + '#' + count + '$' + remark;
}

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
    if (dt.time() == QTime(0, 0))
        return date;
    return date + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

QDateTime textToDateTime(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\s*([0-9]{4})([-/])([0-9]{1,2})\\2([0-9]{1,2})"
        "(?:\\s+([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return QDateTime();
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

QByteArray encodeSqlDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return QByteArray();
    const qint64 day = dt.date().toJulianDay() - kDayOneJulian + 1;
    const int ms = dt.time().msecsSinceStartOfDay();
    return QByteArray::number(ms) + ';' + QByteArray::number(day);
}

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
    const auto ms = parseDigits(QByteArrayView(text).first(semi), kMsPerDay - 1);
    const auto day = parseDigits(QByteArrayView(text).sliced(semi + 1), maxDay);
    if (!ms || !day || *day < 1)
        return std::nullopt;
    const QDate date = QDate::fromJulianDay(*day - 1 + kDayOneJulian);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(*ms)));
}

// ---- GBK at the boundary ----------------------------------------------

const char *gbkCodecName()
{
    static const char *name = [] {
        if (QStringDecoder("GBK").isValid())
            return "GBK";
        return "GB18030";
    }();
    return name;
}

QByteArray toGbk(const QString &text)
{
    QStringEncoder enc(gbkCodecName());
    return enc.encode(text);
}

QString fromGbk(const QByteArray &bytes)
{
    // A lead byte cut off at the end must show as U+FFFD, not vanish: an LF
    // after it ends any open sequence (it is never a trail byte), and the
    // decoder never swallows an ASCII byte, so it is cut off again after.
    QStringDecoder dec(gbkCodecName());
    QString s = dec.decode(bytes + '\n');
    if (s.endsWith(u'\n'))
        s.chop(1);
    return s;
}

GbkStreamDecoder::GbkStreamDecoder() : m_dec(gbkCodecName()) {}

QString GbkStreamDecoder::decode(const QByteArray &chunk)
{
    return m_dec.decode(chunk);
}

} // namespace bv::common::proto
