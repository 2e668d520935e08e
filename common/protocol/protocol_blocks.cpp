// Record blocks: the field escaping (in chunks where the processor allows),
// the incremental writer and the decoder that reads the separators from the
// block's own header.

#include "common/protocol/protocol.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace bv::common::proto {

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

} // namespace bv::common::proto
