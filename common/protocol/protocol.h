#pragma once
// Wire format shared by BellVoiceServer and BellVoiceClient: CR LF lines,
// datagram lines, request/reply lines and record blocks, the client payload
// fields, the date-time text and GBK at the boundary. Pure code over bytes:
// no sockets, no Qt Widgets.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

namespace bv::common::proto {

constexpr char kEscape = 0x7F;
constexpr char kFieldSep = 0x12;
constexpr char kRecordSep = 0x14;
constexpr char kCR = 0x0D;
constexpr char kLF = 0x0A;
constexpr char kNUL = 0x00;

// Inbound line caps: the server refuses lines above 1 MiB (and closes that
// connection); the client accepts replies up to 64 MiB (pictures).
constexpr qsizetype kServerMaxLine = 1 << 20;
constexpr qsizetype kClientMaxLine = 64 << 20;

inline constexpr const char *kBanner = "Welcome to MidWare server";

// ---- line framing -------------------------------------------------------
// Cuts a byte stream at LF and drops one CR right before it. Keeps the
// partial tail between feeds. One framer per connection.
class LineFramer {
public:
    explicit LineFramer(qsizetype maxLine = kServerMaxLine);
    // Appends bytes; returns false once the pending (unterminated) line or a
    // complete line exceeds maxLine (CR LF not counted). After that the
    // framer is spent until clear(); lines completed before stay takeable.
    // Only the new bytes are scanned, so a long line costs linear time.
    bool feed(const QByteArray &bytes);
    bool hasLine() const;
    QByteArray takeLine();          // oldest complete line, without CR LF
    bool overflowed() const;
    qsizetype pendingBytes() const; // bytes of the unterminated tail
    void clear();
private:
    QList<QByteArray> m_lines;
    qsizetype m_head = 0;
    QByteArray m_tail;
    qsizetype m_max;
    bool m_overflow = false;
};

// ---- datagrams ---------------------------------------------------------
enum class DatagramError { None, EmptyType, InvalidTypeChar };
// "SendDatagramToClient: DGramType is empty" / "... contains an invalid character"
QString datagramErrorText(DatagramError e);
DatagramError checkDatagramType(const QByteArray &type);

QByteArray escapeDatagramPayload(const QByteArray &payload, char esc = kEscape);
QByteArray unescapeDatagramPayload(const QByteArray &escaped, char esc);

// Whole line: "^" type " " esc escaped-payload CR LF. Returns an empty array
// when the type is refused (error in *err).
QByteArray encodeDatagram(const QByteArray &type, const QByteArray &payload,
                          DatagramError *err = nullptr);

// A line (without CR LF) whose first byte is "^" and which is longer than two
// bytes is a datagram.
bool isDatagramLine(const QByteArray &line);

struct Datagram {
    QByteArray type;
    QByteArray payload; // decoded with the escape byte the sender put in the line
};
// std::nullopt when the line is not a well-formed datagram (no space after
// the type, no escape byte, bad type characters).
std::optional<Datagram> parseDatagram(const QByteArray &line);

// ---- record blocks -----------------------------------------------------
using Record = QList<QByteArray>;
using Records = QList<Record>;

QByteArray escapeField(const QByteArray &value);
// Empty block: 7F 12 14 14 14.
QByteArray encodeBlock(const Records &records);
// Incremental writer, for large replies built row by row. A record to which
// no field was added is not written (it would read back as no record).
class BlockWriter {
public:
    BlockWriter();
    void addField(const QByteArray &value);
    void endRecord();
    QByteArray finish();            // closes an open record, appends the end mark, resets
    qsizetype size() const { return m_buf.size(); }
    void reset();
private:
    QByteArray m_buf;
    bool m_openRecord = false; // fields added since the last endRecord()
    qsizetype m_records = 0;
};
// Separators read from the block's first three bytes. A record that holds no
// field at all is no record. nullopt for a malformed block: shorter than
// three bytes, a header byte used twice, an escape byte cut off at the end,
// or bytes after the last record separator.
std::optional<Records> decodeBlock(const QByteArray &block);

// ---- requests and replies ----------------------------------------------
QByteArray encodeRequest(const QByteArray &function, const Records &records); // with CR LF
QByteArray encodeReply(int status, const QByteArray &block);                 // with CR LF

struct Request {
    QByteArray function; // as received (bytes before the first space)
    QByteArray block;    // rest after the spaces
};
Request parseRequest(const QByteArray &line);

struct Reply {
    QByteArray status;   // as received, e.g. "200"
    QByteArray block;
};
Reply parseReply(const QByteArray &line);

// ---- client payloads ---------------------------------------------------
QByteArray logonPayload(const QByteArray &machine);          // "@" name "#"
QByteArray callPayload(const QByteArray &kind, const QByteArray &text = {}); // "@CWG#" / "@CTXT#text"
QByteArray salePayload(const QByteArray &gid, const QByteArray &count, const QByteArray &remark);

// Fields cut by the server out of a datagram line as received: by the first
// "@", "#" and "$" of the line. A missing separator gives an empty field.
struct ClientFields {
    QByteArray name;      // between the first "@" and the first "#"
    QByteArray afterHash; // everything after the first "#" (text call)
    QByteArray quantity;  // between the first "#" and the first "$"
    QByteArray remark;    // everything after the first "$"
};
ClientFields cutClientFields(const QByteArray &line);

// ---- numbers ------------------------------------------------------------
// A number sent as plain decimal digits: no sign, no blanks, nothing after
// them (a NUL inside the bytes does not end it early), at most `max`.
std::optional<qint64> parseDigits(QByteArrayView text, qint64 max);

// ---- date-time text ----------------------------------------------------
// "yyyy-MM-dd HH:mm:ss", the time left out at exactly midnight.
QString dateTimeToText(const QDateTime &dt);
// Also accepts "/" separators and one-digit month, day and hour.
// Invalid QDateTime when the text does not parse.
QDateTime textToDateTime(const QString &text);

// SQL reply encoding of date-time values: ms since midnight ";" day number
// (days since 1 January of year 1 plus one; 30 December 1899 = 693594).
// Decoding takes plain digits only, days 1 (0001-01-01) to 3652059
// (9999-12-31); empty for an invalid value when encoding.
QByteArray encodeSqlDateTime(const QDateTime &dt);
std::optional<QDateTime> decodeSqlDateTime(const QByteArray &text);

// ---- GBK at the boundary ----------------------------------------------
// Name of the codec used: "GBK", or "GB18030" when the Qt build lacks GBK.
// Windows has no ICU in its Qt; there the system's code page 936, which is
// GBK, does the work (the same bytes both ways).
const char *gbkCodecName();
QByteArray toGbk(const QString &text);
QString fromGbk(const QByteArray &bytes); // whole byte string; a cut-off lead byte gives U+FFFD
// One per stream: a character split across reads survives; invalid bytes
// become U+FFFD and never swallow the next character.
class GbkStreamDecoder {
public:
    GbkStreamDecoder();
    QString decode(const QByteArray &chunk);
private:
#ifdef Q_OS_WIN
    QByteArray m_lead;   // a lead byte whose trail byte is still to come
#else
    QStringDecoder m_dec;
#endif
};

} // namespace bv::common::proto
