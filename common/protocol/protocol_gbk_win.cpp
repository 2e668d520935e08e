// GBK at the boundary on Windows. Qt's Windows build has no ICU and so no
// GBK codec; the system's code page 936 is GBK, the encoding Chinese
// Windows itself uses, and gives the same bytes as the Linux build.
//
// The system's decoder has no notion of a stream and replaces bad bytes in
// its own ways, so the bytes are cut into characters here first: ASCII, the
// euro sign 0x80, and a lead byte 0x81-0xFE with a trail byte 0x40-0xFE
// (not 0x7F), and 0xFF (U+F8F5, as ICU has it). A lead byte with a bad trail
// becomes U+FFFD and the trail byte
// is read again as what it is (an LF or CR is never swallowed); a lead byte
// at the end waits for the next chunk of a stream.

#include "common/protocol/protocol.h"

#include <windows.h>

namespace bv::common::proto {

namespace {

constexpr UINT kGbkCodePage = 936;

bool isLead(uchar c) { return c >= 0x81 && c <= 0xFE; }
bool isTrail(uchar c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Appends the text of whole, well-formed characters; one U+FFFD for each
// character the code page does not know.
void appendRun(QString &out, const char *p, int n)
{
    if (n <= 0)
        return;
    const qsizetype at = out.size();
    out.resize(at + n);   // never more UTF-16 units than bytes
    auto *dst = reinterpret_cast<wchar_t *>(out.data() + at);
    const int got = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, p, n, dst, n);
    if (got > 0) {
        out.resize(at + got);
        return;
    }
    // An unassigned pair somewhere in the run: character by character.
    out.resize(at);
    for (int i = 0; i < n;) {
        const int len = isLead(uchar(p[i])) ? 2 : 1;
        wchar_t w[2];
        const int one = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, p + i, len, w, 2);
        if (one > 0)
            out.append(reinterpret_cast<const QChar *>(w), one);
        else
            out.append(QChar(QChar::ReplacementCharacter));
        i += len;
    }
}

// Decodes bytes; a lead byte at the very end is handed back in *lead when
// lead is given, and shown as U+FFFD otherwise.
QString decodeGbk(const QByteArray &bytes, QByteArray *lead)
{
    QString out;
    out.reserve(bytes.size());
    const char *p = bytes.constData();
    const int n = int(bytes.size());
    int run = 0;
    for (int i = 0; i < n;) {
        const uchar c = uchar(p[i]);
        if (c < 0x81) {   // one byte; 0x80 is the euro sign
            ++i;
            continue;
        }
        if (c == 0xFF) {
            // Not in every system's table; Qt's codec (ICU) reads it as
            // U+F8F5, and both builds must read the same text.
            appendRun(out, p + run, i - run);
            out.append(QChar(0xF8F5));
            run = ++i;
            continue;
        }
        if (isLead(c) && i + 1 < n && isTrail(uchar(p[i + 1]))) {
            i += 2;
            continue;
        }
        appendRun(out, p + run, i - run);
        if (isLead(c) && i + 1 == n && lead) {
            *lead = QByteArray(1, char(c));
            return out;
        }
        out.append(QChar(QChar::ReplacementCharacter));   // a lead byte without its trail
        run = ++i;
    }
    appendRun(out, p + run, n - run);
    if (lead)
        lead->clear();
    return out;
}

} // namespace

const char *gbkCodecName()
{
    return "GBK";
}

QByteArray toGbk(const QString &text)
{
    if (text.isEmpty())
        return {};
    // A character beyond the 16-bit range has no GBK form and becomes one
    // '?', as with Qt's codec (the code page would give one per half).
    QString bmp = text;
    for (qsizetype i = 0; i + 1 < bmp.size(); ++i) {
        if (bmp.at(i).isHighSurrogate() && bmp.at(i + 1).isLowSurrogate()) {
            bmp[i] = u'?';
            bmp.remove(i + 1, 1);
        }
    }
    const auto *src = reinterpret_cast<const wchar_t *>(bmp.utf16());
    const int n = int(bmp.size());
    // At most two bytes for each UTF-16 unit; a character without a GBK
    // form becomes '?'.
    QByteArray out(2 * n, Qt::Uninitialized);
    const int got = WideCharToMultiByte(kGbkCodePage, 0, src, n, out.data(), int(out.size()), nullptr, nullptr);
    out.resize(got > 0 ? got : 0);
    return out;
}

QString fromGbk(const QByteArray &bytes)
{
    return decodeGbk(bytes, nullptr);
}

GbkStreamDecoder::GbkStreamDecoder() = default;

QString GbkStreamDecoder::decode(const QByteArray &chunk)
{
    return decodeGbk(m_lead + chunk, &m_lead);
}

} // namespace bv::common::proto
