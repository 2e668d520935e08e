/*
 * Checks the wire protocol by calling it directly on byte arrays, with no socket involved. The
 * tests follow the path of a message: a byte stream is cut into lines, and a line is then taken
 * apart as a datagram, a request or a reply, whose record block is decoded in turn. Smaller value
 * formats such as dates, numbers and GBK text are covered after that. Expected bytes are mostly
 * written out by hand, so a mistake made alike in an encoder and its decoder still shows up; round
 * trips cover the wider ranges of input. Framers, block writers and stream decoders are local to
 * their test, so no test depends on the order in which the others run.
 */
#include "common/protocol/protocol.h"

#include <QTest>

using namespace bv::common::proto;

namespace {

// Builds the 256 byte values from 0x00 to 0xFF, so a payload made from it holds every separator,
// escape and line-end byte at least once.
QByteArray allBytes()
{
    QByteArray b;
    // The counter is an int because a char could not reach 256 to end the loop; char(i) keeps the
    // low eight bits, so 200 becomes the byte 0xC8.
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

// Feeds every chunk and collects the complete lines.
QByteArrayList frame(LineFramer &f, const QByteArrayList &chunks, bool *ok = nullptr)
{
    // Stays true only if no feed was refused; one false result sticks for the rest of the run.
    bool allOk = true;
    QByteArrayList lines;
    for (const QByteArray &c : chunks) {
        // feed() stands on the left of the && so that it still runs after an earlier refusal. The
        // other way round, short-circuiting would skip the later chunks and the test would not see
        // how a spent framer treats them.
        allOk = f.feed(c) && allOk;
        // One chunk may complete several lines or none, so the framer is drained before the next
        // feed. What is left afterwards is the unfinished tail that framer() checks through
        // pendingBytes().
        while (f.hasLine())
            lines.append(f.takeLine());
    }
    if (ok)
        *ok = allOk;
    return lines;
}

// The escaping rule byte by byte, as plainly as it can be written.
QByteArray escapedByRule(const QByteArray &value)
{
    QByteArray out;
    for (char c : value) {
        // Six byte values are replaced by 0x7F and a second byte; others pass unchanged. The input
        // 61 0D 62 thus becomes 61 7F 43 62.
        switch (c) {
        case '\x7f': out += "\x7f\x7f"; break;
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // as one piece, the F would become part of the number. The same split appears before A to
        // F letters throughout the tests.
        case '\x12': out += "\x7f" "F"; break;
        case '\x14': out += "\x7f" "R"; break;
        case '\r': out += "\x7f" "C"; break;
        case '\n': out += "\x7f" "L"; break;
        case '\0': out += "\x7f" "N"; break;
        default: out += c;
        }
    }
    return out;
}

// A block with no records. The first three bytes are the header, naming the escape byte (0x7F),
// the field separator (0x12) and the record separator (0x14); the two further 0x14 are an empty
// record and the end mark.
const QByteArray kEmptyBlock("\x7f\x12\x14\x14\x14", 5);

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row. The
// pairing is by name alone, so renaming one half means renaming the other.
class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    // line framing
    void framer_data();
    void framer();
    void framerByteByByte();
    void framerCap_data();
    void framerCap();
    void framerSpentAfterOverflow();
    void framerLargeLineInChunks();

    // datagrams
    void datagramType_data();
    void datagramType();
    void datagramAllBytesRoundTrip();
    void datagramEscapes_data();
    void datagramEscapes();
    void datagramSenderEscape();
    void datagramLineKind_data();
    void datagramLineKind();
    void datagramMalformed_data();
    void datagramMalformed();

    // record blocks
    void blockEmpty();
    void blockRoundTrip_data();
    void blockRoundTrip();
    void blockFieldAllBytes();
    void blockFieldLengthsAndDensities_data();
    void blockFieldLengthsAndDensities();
    void blockBytes();
    void blockSeparatorsFromHeader();
    void blockDecode_data();
    void blockDecode();
    void blockWriterMatchesEncoder();

    // requests, replies, client payloads
    void requestReply();
    void splitLine_data();
    void splitLine();
    void payloads();
    void clientFields_data();
    void clientFields();
    void digits_data();
    void digits();

    // date-time
    void dateText_data();
    void dateText();
    void parseDateText_data();
    void parseDateText();
    void sqlDateTime_data();
    void sqlDateTime();
    void sqlDateTimeMalformed_data();
    void sqlDateTimeMalformed();

    // GBK
    void gbkRoundTrip();
    void gbkInvalidBytes_data();
    void gbkInvalidBytes();
    void gbkSplitAcrossChunks();
};

// ---- line framing -------------------------------------------------------

void TestProtocol::framer_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");
    // Bytes left in the framer after the last complete line. A new chunk continues from them, so
    // they must be neither lost nor reported as a line.
    QTest::addColumn<int>("pending");

    QTest::newRow("crlf") << QByteArrayList{"abc\r\n"} << QByteArrayList{"abc"} << 0;
    QTest::newRow("lone lf") << QByteArrayList{"abc\n"} << QByteArrayList{"abc"} << 0;
    QTest::newRow("cr inside kept") << QByteArrayList{"a\rb\r\n"} << QByteArrayList{"a\rb"} << 0;
    // Just the CR directly before the LF belongs to the line end. Stripping more would eat data,
    // so "a", CR, CR, LF gives "a" and one CR.
    QTest::newRow("only one cr dropped") << QByteArrayList{"a\r\r\n"} << QByteArrayList{"a\r"} << 0;
    // Empty lines are real lines: CR LF and then a lone LF give two of them, not zero.
    QTest::newRow("empty lines") << QByteArrayList{"\r\n\n"} << QByteArrayList{"", ""} << 0;
    QTest::newRow("several in one chunk")
        << QByteArrayList{"one\r\ntwo\nthree\r\nfour"} << QByteArrayList{"one", "two", "three"} << 4;
    // The CR ends the third chunk and its LF opens the fourth. The framer must still drop that CR
    // although it arrived earlier; "next" then stays pending with 4 bytes.
    QTest::newRow("split across feeds")
        << QByteArrayList{"he", "llo wor", "ld\r", "\nnext"} << QByteArrayList{"hello world"} << 4;
    QTest::newRow("cr lf split") << QByteArrayList{"x\r", "\n"} << QByteArrayList{"x"} << 0;
    // Without an LF the CR may still turn out to be data, so it counts as pending: 2 bytes, not 1.
    QTest::newRow("trailing cr pending") << QByteArrayList{"x\r"} << QByteArrayList{} << 2;
    // The explicit length is needed because a QByteArray built from a plain literal stops at the
    // first NUL and would hold just "a".
    QTest::newRow("nul kept") << QByteArrayList{QByteArray("a\0b\n", 4)}
                              << QByteArrayList{QByteArray("a\0b", 3)} << 0;
    QTest::newRow("empty feed") << QByteArrayList{"", "a", "", "\n"} << QByteArrayList{"a"} << 0;
}

void TestProtocol::framer()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, pending);
    LineFramer f;
    // Starts as false, so the check below passes only if frame() really wrote its result.
    bool ok = false;
    QCOMPARE(frame(f, chunks, &ok), lines);
    QVERIFY(ok);
    QCOMPARE(f.pendingBytes(), qsizetype(pending));
    QVERIFY(!f.hasLine());
    // Taking from a framer without lines gives an empty array, the same value as an empty line.
    // Callers need hasLine() to tell the two apart.
    QCOMPARE(f.takeLine(), QByteArray());
}

void TestProtocol::framerByteByByte()
{
    // The escaped bytes inside the second line must come through untouched: framing looks for line
    // ends and leaves unescaping to the datagram parser.
    const QByteArray stream = "Welcome to MidWare server\r\n^SendGB \x7f" "a\x7f" "Cb\r\n200 x\n";
    LineFramer f;
    QByteArrayList chunks;
    for (char c : stream)
        chunks.append(QByteArray(1, c));
    // The extra parentheses keep the commas of the braced list from being read as further macro
    // arguments.
    QCOMPARE(frame(f, chunks),
             (QByteArrayList{"Welcome to MidWare server", "^SendGB \x7f" "a\x7f" "Cb", "200 x"}));
}

void TestProtocol::framerCap_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("ok");

    // Exactly as long as the cap of 16 that framerCap() sets. The rows then go one byte past it in
    // different ways; the line end itself does not count towards the cap.
    const QByteArray atCap(16, 'a');
    QTest::newRow("line at cap") << QByteArrayList{atCap + "\r\n"} << true;
    QTest::newRow("line at cap, lone lf") << QByteArrayList{atCap + "\n"} << true;
    QTest::newRow("line over cap") << QByteArrayList{atCap + "a\r\n"} << false;
    QTest::newRow("pending over cap") << QByteArrayList{atCap + "a"} << false;
    // 17 bytes are pending here, yet the last one is a CR that may belong to the line end, so the
    // verdict has to wait.
    QTest::newRow("pending at cap plus cr") << QByteArrayList{atCap + "\r"} << true;
    // The x proves that the CR was data, which makes the line at least 18 bytes long and over the
    // cap.
    QTest::newRow("pending at cap plus cr, then more") << QByteArrayList{atCap + "\r", "x"} << false;
    // 10 + 7 = 17 bytes. Neither chunk is too long alone, so the cap has to be held against the
    // sum.
    QTest::newRow("pending over cap across feeds")
        << QByteArrayList{QByteArray(10, 'a'), QByteArray(7, 'a')} << false;
    QTest::newRow("line over cap across feeds")
        << QByteArrayList{QByteArray(10, 'a'), QByteArray(7, 'a') + "\n"} << false;
    // 20 lines of 10 bytes arrive as one chunk of 240 bytes. The cap limits a single line, not the
    // size of a feed.
    QTest::newRow("many short lines")
        << QByteArrayList{QByteArray("0123456789\r\n").repeated(20)} << true;
}

void TestProtocol::framerCap()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(bool, ok);
    // Must stay equal to the length of atCap in framerCap_data(), or the rows no longer sit on the
    // boundary.
    LineFramer f(16);
    bool fed = false;
    frame(f, chunks, &fed);
    QCOMPARE(fed, ok);
    QCOMPARE(f.overflowed(), !ok);
}

void TestProtocol::framerSpentAfterOverflow()
{
    LineFramer f(4);
    // This line is deliberately not taken yet, so that a finished line is waiting when the
    // overflow happens.
    QVERIFY(f.feed("ok\r\n"));
    // "toolong" has 7 bytes against a cap of 4. The "ab" behind it would fit but is dropped with
    // it, since nothing after an overflow is framed.
    QVERIFY(!f.feed("toolong\r\nab\r\n"));
    QVERIFY(f.overflowed());
    // The refusal lasts: even a short, well-formed line is turned down until clear() is called.
    QVERIFY(!f.feed("ab\r\n"));
    // Lines completed before the overflow stay readable.
    QVERIFY(f.hasLine());
    QCOMPARE(f.takeLine(), QByteArray("ok"));
    QVERIFY(!f.hasLine());
    // clear() lifts the overflow state, after which the same "ab" that was refused above is
    // accepted.
    f.clear();
    QVERIFY(!f.overflowed());
    QVERIFY(f.feed("ab\r\n"));
    QCOMPARE(f.takeLine(), QByteArray("ab"));
}

void TestProtocol::framerLargeLineInChunks()
{
    // A reply far above the server cap arrives in socket-sized chunks.
    const qsizetype size = 16 << 20;
    // 64 KiB a time makes 256 feeds for the 16 MiB line. A framer that searched its whole buffer
    // again on each feed would make this test very slow.
    const QByteArray chunk(64 << 10, 'p');
    // The client cap must allow at least these 16 MiB; lowering the constant below that makes the
    // feeds here fail.
    LineFramer f(kClientMaxLine);
    for (qsizetype sent = 0; sent < size; sent += chunk.size())
        QVERIFY(f.feed(chunk));
    QCOMPARE(f.pendingBytes(), size);
    // Finishes the long line and starts the next one in the same chunk, so the 3 bytes of "200"
    // must be what remains pending.
    QVERIFY(f.feed("\r\n200"));
    QVERIFY(f.hasLine());
    const QByteArray line = f.takeLine();
    QCOMPARE(line.size(), size);
    // Counting the p bytes as well as the size shows that no foreign byte slipped in where two
    // chunks meet.
    QCOMPARE(line.count('p'), size);
    QCOMPARE(f.pendingBytes(), qsizetype(3));

    LineFramer server(kServerMaxLine);
    bool ok = true;
    // The condition uses <= so that the total fed ends up above the cap whatever its relation to
    // the chunk size. The loop stops at the first refusal, which must come without any line end
    // having been seen.
    for (qsizetype sent = 0; sent <= kServerMaxLine && ok; sent += chunk.size())
        ok = server.feed(chunk);
    QVERIFY(!ok);
}

// ---- datagrams ---------------------------------------------------------

void TestProtocol::datagramType_data()
{
    QTest::addColumn<QByteArray>("type");
    // The error code travels through the table as an int and is cast back in datagramType().
    QTest::addColumn<int>("error");
    const int none = int(DatagramError::None);
    const int empty = int(DatagramError::EmptyType);
    const int bad = int(DatagramError::InvalidTypeChar);
    QTest::newRow("BellLogon") << QByteArray("BellLogon") << none;
    QTest::newRow("SendSaleConfirm") << QByteArray("SendSaleConfirm") << none;
    // Takes both ends of each permitted range, a-z, A-Z and 0-9, plus the underscore, so an
    // off-by-one in a range check is noticed.
    QTest::newRow("all classes") << QByteArray("azAZ09_") << none;
    QTest::newRow("empty") << QByteArray() << empty;
    QTest::newRow("space") << QByteArray("Send GB") << bad;
    QTest::newRow("dash") << QByteArray("Send-GB") << bad;
    QTest::newRow("caret") << QByteArray("^x") << bad;
    QTest::newRow("high byte") << QByteArray("Send\xb9") << bad;
    QTest::newRow("nul") << QByteArray("A\0B", 3) << bad;
}

// A type is judged in two places, by checkDatagramType() and inside encodeDatagram(), and both
// must give the same verdict.
void TestProtocol::datagramType()
{
    QFETCH(QByteArray, type);
    QFETCH(int, error);
    const auto e = DatagramError(error);
    QCOMPARE(checkDatagramType(type), e);
    DatagramError got = DatagramError::None;
    const QByteArray line = encodeDatagram(type, "x", &got);
    QCOMPARE(got, e);
    // A refused type yields an empty line rather than a partly built one, so a caller can detect
    // the failure even without asking for the error.
    QCOMPARE(line.isEmpty(), e != DatagramError::None);
}

void TestProtocol::datagramAllBytesRoundTrip()
{
    // Two copies in a row put 0xFF directly before 0x00 and let every byte occur at a second
    // offset.
    const QByteArray payload = allBytes() + allBytes();
    const QByteArray wire = encodeDatagram("SendGB", payload);
    QVERIFY(wire.endsWith("\r\n"));
    // Only the final CR LF may be raw.
    QCOMPARE(wire.count('\n'), qsizetype(1));
    // A raw CR or LF within the payload would cut the datagram in two at the receiver, and these
    // counts rule that out.
    QCOMPARE(wire.count('\r'), qsizetype(1));
    QVERIFY(!wire.contains('\0'));

    // Through the framer, in awkward chunks.
    LineFramer f;
    // Steps of 7 bytes let cuts fall at arbitrary places in the text; mid() shortens the last
    // piece by itself when fewer than 7 bytes remain.
    for (qsizetype i = 0; i < wire.size(); i += 7)
        QVERIFY(f.feed(wire.mid(i, 7)));
    QVERIFY(f.hasLine());
    const auto d = parseDatagram(f.takeLine());
    QVERIFY(d);
    QCOMPARE(d->type, QByteArray("SendGB"));
    QCOMPARE(d->payload, payload);
}

void TestProtocol::datagramEscapes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("escape") << QByteArray("\x7f") << QByteArray("\x7f\x7f");
    QTest::newRow("cr") << QByteArray("\r") << QByteArray("\x7f" "C");
    QTest::newRow("lf") << QByteArray("\n") << QByteArray("\x7f" "L");
    QTest::newRow("nul") << QByteArray(1, '\0') << QByteArray("\x7f" "N");
    QTest::newRow("plain") << QByteArray("CLN @#$") << QByteArray("CLN @#$");
    QTest::newRow("receipt") << QByteArray("a\rb") << QByteArray("a\x7f" "Cb");
}

void TestProtocol::datagramEscapes()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, escaped);
    QCOMPARE(escapeDatagramPayload(payload), escaped);
    QCOMPARE(unescapeDatagramPayload(escaped, kEscape), payload);
    // Spells out the whole line: caret, type, one space, the escape byte in use, the escaped
    // payload and CR LF. Sending the escape byte along is what lets parseDatagram() decode without
    // assuming 0x7F.
    QCOMPARE(encodeDatagram("T", payload), "^T \x7f" + escaped + "\r\n");
}

void TestProtocol::datagramSenderEscape()
{
    // The receiver decodes with whatever escape byte the sender chose.
    const auto d = parseDatagram("^Msg ~a~Cb~~c~Ld~Ne~x");
    QVERIFY(d);
    QCOMPARE(d->type, QByteArray("Msg"));
    QCOMPARE(d->payload, QByteArray("a\rb~c\nd\0ex", 10));
    // 0x7F is an ordinary byte under another escape.
    const auto d2 = parseDatagram("^Msg ~\x7f" "C");
    QVERIFY(d2);
    QCOMPARE(d2->payload, QByteArray("\x7f" "C"));
    // Unknown escapes give the byte itself; a cut-off escape is kept.
    QCOMPARE(unescapeDatagramPayload("\x7fq\x7f", kEscape), QByteArray("q\x7f"));
}

void TestProtocol::datagramLineKind_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("datagram");
    QTest::newRow("two bytes") << QByteArray("^x") << false;
    QTest::newRow("one byte") << QByteArray("^") << false;
    // A leading caret and three bytes are enough for this quick test, though the escape byte is
    // still absent here. Sorting a line as a datagram therefore does not mean that parseDatagram()
    // will accept it.
    QTest::newRow("three bytes") << QByteArray("^x ") << true;
    QTest::newRow("datagram") << QByteArray("^BellCall \x7f@CWG#") << true;
    QTest::newRow("request") << QByteArray("ADOSQL \x7f\x12\x14\x14\x14") << false;
    QTest::newRow("reply") << QByteArray("200 \x7f\x12\x14\x14\x14") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestProtocol::datagramLineKind()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, datagram);
    QCOMPARE(isDatagramLine(line), datagram);
}

// The rows leave out or spoil one part of the line at a time, so each points to the one check that
// must refuse it.
void TestProtocol::datagramMalformed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no space") << QByteArray("^BellCall");
    // The space is there but the escape byte after it is not. It is required even for an empty
    // payload: "^BellCall " followed by 0x7F would be complete.
    QTest::newRow("no escape byte") << QByteArray("^BellCall ");
    QTest::newRow("empty type") << QByteArray("^ \x7fx");
    QTest::newRow("bad type char") << QByteArray("^Bell-Call \x7fx");
    QTest::newRow("two bytes") << QByteArray("^x");
    QTest::newRow("not a datagram") << QByteArray("BellCall \x7fx");
}

void TestProtocol::datagramMalformed()
{
    QFETCH(QByteArray, line);
    QVERIFY(!parseDatagram(line));
}

// ---- record blocks -----------------------------------------------------

void TestProtocol::blockEmpty()
{
    QCOMPARE(encodeBlock({}), kEmptyBlock);
    BlockWriter w;
    // A writer that was given nothing must still produce a full block, header and end included.
    QCOMPARE(w.finish(), kEmptyBlock);
    const auto r = decodeBlock(kEmptyBlock);
    QVERIFY(r);
    QVERIFY(r->isEmpty());
    // The short form without the empty record reads the same.
    const auto r2 = decodeBlock(QByteArray("\x7f\x12\x14\x14"));
    QVERIFY(r2);
    QVERIFY(r2->isEmpty());
    // Just the header.
    const auto r3 = decodeBlock(QByteArray("\x7f\x12\x14"));
    QVERIFY(r3);
    QVERIFY(r3->isEmpty());
}

void TestProtocol::blockRoundTrip_data()
{
    QTest::addColumn<Records>("records");
    // One record holding one empty field is different from no record at all, and the difference
    // must survive the trip.
    QTest::newRow("one empty field") << Records{{""}};
    QTest::newRow("sql") << Records{{"select * from Goods"}};
    QTest::newRow("rows") << Records{{"G0000000001", "饮料", "12.5", "瓶"},
                                     {"G0000000002", "", "", "包"}};
    QTest::newRow("separators in values")
        << Records{{"a\x12" "b", "c\x14" "d", "e\x7f" "f", QByteArray("\r\n\0", 3)}};
    // These letters have a meaning right after an escape byte. Standing alone they are plain text
    // and must not be decoded.
    QTest::newRow("escape letters") << Records{{"F", "R", "C", "L", "N"}};
    // Records may differ in their number of fields, and empty fields at the end still count: three
    // fields and then two have to come back.
    QTest::newRow("trailing empty fields") << Records{{"x", "", ""}, {"", "y"}};
}

void TestProtocol::blockRoundTrip()
{
    QFETCH(Records, records);
    const QByteArray block = encodeBlock(records);
    // The block travels inside a single text line, so no line-end byte or NUL from a value may
    // remain in it unescaped.
    QVERIFY(!block.contains('\r'));
    QVERIFY(!block.contains('\n'));
    QVERIFY(!block.contains('\0'));
    const auto back = decodeBlock(block);
    QVERIFY(back);
    QCOMPARE(*back, records);
}

void TestProtocol::blockFieldAllBytes()
{
    const QByteArray value = allBytes();
    // left(3) holds the bytes 00 01 02 and right(5) holds FB to FF, so short binary fields stand
    // next to the full one and in a second record.
    const Records records{{value, value.left(3)}, {value.right(5)}};
    const auto back = decodeBlock(encodeBlock(records));
    QVERIFY(back);
    QCOMPARE(*back, records);
    // Each byte alone, too.
    for (int i = 0; i < 256; ++i) {
        const Records one{{QByteArray(1, char(i))}};
        const auto b = decodeBlock(encodeBlock(one));
        // The message gives the byte value in decimal, as a failure in this loop would otherwise
        // not tell which byte broke.
        QVERIFY2(b && *b == one, qPrintable(QString::number(i)));
    }
}

// Pictures are escaped in chunks; every length around the chunk edges, with
// escapes rare, everywhere, at the edges and nowhere, must give the bytes the
// rule gives and read back unchanged.
void TestProtocol::blockFieldLengthsAndDensities_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QByteArray random(4096 + 37, Qt::Uninitialized);
    // The fixed seed makes the pattern the same on every run, so a failing length can be
    // reproduced.
    quint32 seed = 12345;
    for (char &c : random) {
        seed = seed * 1103515245u + 12345u;
        // Takes the top byte because the low bits of this kind of generator repeat after short
        // periods. The unsigned 32-bit arithmetic wraps around by definition.
        c = char(seed >> 24);
    }
    QTest::newRow("random") << random;
    // Each NUL turns into two bytes, so the 300 bytes grow to 600, the largest growth the escaping
    // rule allows.
    QTest::newRow("all escaped") << QByteArray(300, '\0');
    QByteArray edges(300, 'a');
    // Places special bytes on both sides of the multiples of 16, at 15, 16, 31, 32 and so on, and
    // also at multiples of 31 such as 62 and 93. The index i % 5 picks which one: position 15 gets
    // 0x7F, position 16 gets 0x12.
    for (int i = 0; i < edges.size(); ++i)
        if (i % 16 == 15 || i % 16 == 0 || i % 31 == 0)
            edges[i] = "\x7f\x12\x14\r\n"[i % 5];
    QTest::newRow("at chunk edges") << edges;
    QTest::newRow("none") << QByteArray(300, 'x');
}

void TestProtocol::blockFieldLengthsAndDensities()
{
    QFETCH(QByteArray, pattern);
    // Lengths 0 to 100 at three start offsets move the special bytes relative to the start of the
    // value. The shortest pattern has 300 bytes, so mid() delivers the full length each time.
    for (int length = 0; length <= 100; ++length) {
        for (int from : {0, 1, 7}) {
            const QByteArray value = pattern.mid(from, length);
            QCOMPARE(escapeField(value), escapedByRule(value));
        }
    }
    QCOMPARE(escapeField(pattern), escapedByRule(pattern));
    // The short second field shows that the separator after a long escaped value is still found in
    // the right place.
    const auto back = decodeBlock(encodeBlock({{pattern, "end"}}));
    QVERIFY(back);
    QCOMPARE(back->at(0).at(0), pattern);
}

void TestProtocol::blockBytes()
{
    // After the header, 0x12 closes the empty field, 0x14 closes the record and the last 0x14 ends
    // the block.
    QCOMPARE(encodeBlock({{""}}), QByteArray("\x7f\x12\x14\x12\x14\x14"));
    // Each field is followed by its separator, the last one too, which is why 0x12 stands before
    // the 0x14 that closes the record.
    QCOMPARE(encodeBlock({{"ab", "c"}}), QByteArray("\x7f\x12\x14" "ab\x12" "c\x12\x14\x14"));
    QCOMPARE(escapeField(QByteArray("\x7f\x12\x14\r\n\0z", 7)),
             QByteArray("\x7f\x7f\x7f" "F\x7f" "R\x7f" "C\x7f" "L\x7f" "Nz"));
    // A record without fields is left out.
    QCOMPARE(encodeBlock({{}, {"a"}}), encodeBlock({{"a"}}));
    QCOMPARE(encodeBlock({{}}), kEmptyBlock);
}

void TestProtocol::blockSeparatorsFromHeader()
{
    // Escape "\", field ",", record ";".
    const auto r = decodeBlock("\\,;a,b\\,c,;\\;,\\F\\R,;;");
    QVERIFY(r);
    QCOMPARE(*r, (Records{{"a", "b,c"}, {";", ",;"}}));
    // 0x12/0x14 are ordinary bytes there.
    const auto r2 = decodeBlock("\\,;\x12\x14,;");
    QVERIFY(r2);
    QCOMPARE(*r2, (Records{{"\x12\x14"}}));
}

void TestProtocol::blockDecode_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Records>("records");

    QTest::newRow("too short") << QByteArray("\x7f\x12") << false << Records{};
    QTest::newRow("nothing") << QByteArray() << false << Records{};
    // The three header bytes must differ from each other, or a byte in the data could be read in
    // two ways.
    QTest::newRow("header repeats a byte") << QByteArray("\x7f\x7f\x14" "a\x14") << false << Records{};
    QTest::newRow("field sep equals record sep") << QByteArray("\x7f\x12\x12" "a\x12") << false
                                                 << Records{};
    QTest::newRow("cut-off escape") << QByteArray("\x7f\x12\x14" "a\x7f") << false << Records{};
    // Input that stops in the middle of a record is refused as a whole; the field already read is
    // not handed out.
    QTest::newRow("unfinished record") << QByteArray("\x7f\x12\x14" "a\x12" "b") << false
                                       << Records{};
    QTest::newRow("unfinished field") << QByteArray("\x7f\x12\x14" "a\x12\x14" "b") << false
                                      << Records{};
    // The record separator also closes a field that is still open, so b counts although no 0x12
    // follows it.
    QTest::newRow("last field without sep")
        << QByteArray("\x7f\x12\x14" "a\x12" "b\x14\x14") << true << Records{{"a", "b"}};
    // An 0x14 with no field before it is an empty record and is skipped. Decoding goes on after
    // it, so b is found behind two of them; the end mark is no signal to stop.
    QTest::newRow("empty records skipped")
        << QByteArray("\x7f\x12\x14\x14" "a\x12\x14\x14\x14" "b\x12\x14\x14") << true
        << Records{{"a"}, {"b"}};
    QTest::newRow("one empty field kept")
        << QByteArray("\x7f\x12\x14\x12\x14\x14") << true << Records{{""}};
    QTest::newRow("unknown escape gives the byte")
        << QByteArray("\x7f\x12\x14\x7fq\x12\x14\x14") << true << Records{{"q"}};
    // The counterpart to that: the input may simply end once a record is closed.
    QTest::newRow("no end mark") << QByteArray("\x7f\x12\x14" "a\x12\x14") << true
                                 << Records{{"a"}};
}

void TestProtocol::blockDecode()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, ok);
    QFETCH(Records, records);
    const auto r = decodeBlock(block);
    QCOMPARE(bool(r), ok);
    // A refused block has no records to compare; the line above has already checked that the
    // refusal was expected.
    if (r)
        QCOMPARE(*r, records);
}

void TestProtocol::blockWriterMatchesEncoder()
{
    // Covers a record of several fields, one with a single empty field and one made up of the
    // three header bytes, which must be escaped.
    const Records records{{"a", "b"}, {""}, {"\x7f\x12\x14"}};
    BlockWriter w;
    for (const Record &rec : records) {
        for (const QByteArray &f : rec)
            w.addField(f);
        w.endRecord();
    }
    // The header takes 3 bytes, so a larger size shows that fields are counted while the block is
    // still being built.
    QVERIFY(w.size() > 3);
    QCOMPARE(w.finish(), encodeBlock(records));
    // finish() resets the writer; an open record is closed by finish().
    w.addField("x");
    QCOMPARE(w.finish(), encodeBlock({{"x"}}));
    w.addField("y");
    // Drops the field y that was just added, so the next finish() must give an empty block rather
    // than one with y in it.
    w.reset();
    QCOMPARE(w.finish(), kEmptyBlock);
}

// ---- requests, replies, client payloads --------------------------------

void TestProtocol::requestReply()
{
    const QByteArray sql = "SELECT GPHOTO FROM Goods where GID=\"G0000000001\"";
    const QByteArray line = encodeRequest("ADOSQL", {{sql}});
    QCOMPARE(line, "ADOSQL \x7f\x12\x14" + sql + "\x12\x14\x14\r\n");
    // parseRequest() expects a line as the framer hands it out, without CR LF, so the last two
    // bytes are cut off first.
    const Request req = parseRequest(line.chopped(2));
    QCOMPARE(req.function, QByteArray("ADOSQL"));
    QCOMPARE(*decodeBlock(req.block), (Records{{sql}}));

    // The opening request of a first connection has an empty function code.
    const QByteArray opening = encodeRequest({}, {});
    // With no function code the line starts with the separating space, which is what lets the
    // parser find an empty function and the block after it.
    QCOMPARE(opening, " " + kEmptyBlock + "\r\n");
    const Request o = parseRequest(opening.chopped(2));
    QCOMPARE(o.function, QByteArray());
    QCOMPARE(o.block, kEmptyBlock);

    // The block is encoded beforehand and passed in ready made: encodeReply() adds the status, the
    // space and the line end, whereas encodeRequest() takes the records themselves.
    const QByteArray reply = encodeReply(401, encodeBlock({{"", "Unknown request"}}));
    QVERIFY(reply.startsWith("401 \x7f"));
    const Reply r = parseReply(reply.chopped(2));
    QCOMPARE(r.status, QByteArray("401"));
    QCOMPARE(*decodeBlock(r.block), (Records{{"", "Unknown request"}}));
    QCOMPARE(encodeReply(200, kEmptyBlock), "200 " + kEmptyBlock + "\r\n");
}

void TestProtocol::splitLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("one space") << QByteArray("200 xyz") << QByteArray("200") << QByteArray("xyz");
    // A run of spaces after the head counts as one separator, while the later space in "x y"
    // belongs to the rest and stays.
    QTest::newRow("spaces skipped") << QByteArray("adosql   x y") << QByteArray("adosql")
                                    << QByteArray("x y");
    QTest::newRow("no space") << QByteArray("200") << QByteArray("200") << QByteArray();
    QTest::newRow("leading space") << QByteArray(" x") << QByteArray() << QByteArray("x");
    QTest::newRow("only spaces") << QByteArray("   ") << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TestProtocol::splitLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, rest);
    // Requests and replies are cut by the same rule, so each row goes through both parsers and
    // must give the same two parts.
    const Request q = parseRequest(line);
    QCOMPARE(q.function, head);
    QCOMPARE(q.block, rest);
    const Reply r = parseReply(line);
    QCOMPARE(r.status, head);
    QCOMPARE(r.block, rest);
}

void TestProtocol::payloads()
{
    QCOMPARE(logonPayload("pc-12"), QByteArray("@pc-12#"));
    QCOMPARE(callPayload("CWG"), QByteArray("@CWG#"));
    QCOMPARE(callPayload("CFWY"), QByteArray("@CFWY#"));
    // The text goes in as it is, further # and @ included. That stays readable because the name
    // ends at the first #.
    QCOMPARE(callPayload("CTXT", "a#b@c"), QByteArray("@CTXT#a#b@c"));
    // An order adds a third part: the quantity ends at the $ and the remark follows it.
    QCOMPARE(salePayload("G0000000007", "2", "少冰"), QByteArray("@G0000000007#2$少冰"));
}

void TestProtocol::clientFields_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("afterHash");
    QTest::addColumn<QByteArray>("quantity");
    QTest::addColumn<QByteArray>("remark");

    // Makes a line the way it leaves the framer, header included and CR LF removed, because
    // cutClientFields() works on the whole line and not on a parsed payload.
    auto dg = [](const char *type, const QByteArray &payload) {
        return encodeDatagram(type, payload).chopped(2);
    };
    QTest::newRow("logon") << dg("BellLogon", logonPayload("pc-12")) << QByteArray("pc-12")
                           << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("call") << dg("BellCall", callPayload("CWG")) << QByteArray("CWG")
                          << QByteArray() << QByteArray() << QByteArray();
    // The cut is made at the first #, so the rest "a#b@c" stays in one piece. Without a $ there is
    // no quantity and no remark.
    QTest::newRow("text call a#b@c") << dg("BellCall", callPayload("CTXT", "a#b@c"))
                                     << QByteArray("CTXT") << QByteArray("a#b@c") << QByteArray()
                                     << QByteArray();
    QTest::newRow("order") << dg("BellSale", salePayload("G0000000003", "12", "加热"))
                           << QByteArray("G0000000003") << QByteArray("12$加热")
                           << QByteArray("12") << QByteArray("加热");
    QTest::newRow("order ending after $") << dg("BellSale", salePayload("G1", "3", ""))
                                          << QByteArray("G1") << QByteArray("3$")
                                          << QByteArray("3") << QByteArray();
    // The first $ ends the quantity; any separator after it is part of the remark.
    QTest::newRow("remark with separators")
        << dg("BellSale", salePayload("G1", "3", "a$b#c@d")) << QByteArray("G1")
        << QByteArray("3$a$b#c@d") << QByteArray("3") << QByteArray("a$b#c@d");
    QTest::newRow("no separators") << QByteArray("^BellCall \x7f") << QByteArray() << QByteArray()
                                   << QByteArray() << QByteArray();
    // Without a # the name has no end, so it stays empty instead of taking "pc".
    QTest::newRow("no hash") << QByteArray("^BellLogon \x7f@pc") << QByteArray() << QByteArray()
                             << QByteArray() << QByteArray();
    // The @ comes after the first #, so there is no name between them, but the part after the # is
    // still delivered.
    QTest::newRow("hash before at") << QByteArray("^BellCall \x7f#x@y") << QByteArray()
                                    << QByteArray("x@y") << QByteArray() << QByteArray();
    // Shows that the parts are cut independently. The name runs from @ to #, giving G$r, and the
    // remark is whatever follows the first $, giving r#2. As the $ stands before the #, no
    // quantity lies between them.
    QTest::newRow("dollar before hash") << QByteArray("^BellSale \x7f@G$r#2") << QByteArray("G$r")
                                        << QByteArray("2") << QByteArray() << QByteArray("r#2");
}

void TestProtocol::clientFields()
{
    QFETCH(QByteArray, line);
    const ClientFields f = cutClientFields(line);
    // QTEST compares with the column of that name in the current row, so the strings must match
    // those in clientFields_data().
    QTEST(f.name, "name");
    QTEST(f.afterHash, "afterHash");
    QTEST(f.quantity, "quantity");
    QTEST(f.remark, "remark");
}

// ---- date-time ---------------------------------------------------------

void TestProtocol::dateText_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<QString>("text");
    QTest::newRow("afternoon") << QDateTime(QDate(2026, 12, 15), QTime(14, 3, 9))
                               << "2026-12-15 14:03:09";
    // At exactly midnight the time is left out and the text is the date alone.
    QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 5), QTime(0, 0)) << "2026-01-05";
    QTest::newRow("one second past") << QDateTime(QDate(2026, 1, 5), QTime(0, 0, 1))
                                     << "2026-01-05 00:00:01";
    // One millisecond is enough to count as a time, although it is not printed: the text ends in
    // 00:00:00 and the millisecond is lost.
    QTest::newRow("one ms past") << QDateTime(QDate(2026, 1, 5), QTime(0, 0, 0, 1))
                                 << "2026-01-05 00:00:00";
    QTest::newRow("invalid") << QDateTime() << QString();
}

void TestProtocol::dateText()
{
    QFETCH(QDateTime, dt);
    QFETCH(QString, text);
    QCOMPARE(dateTimeToText(dt), text);
}

void TestProtocol::parseDateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("dt");
    // An invalid date-time marks the rows whose text must be refused.
    const QDateTime none;
    QTest::newRow("full") << "2026-12-15 14:03:09" << QDateTime(QDate(2026, 12, 15), QTime(14, 3, 9));
    QTest::newRow("date only") << "2026-12-15" << QDateTime(QDate(2026, 12, 15), QTime(0, 0));
    // Slashes work as well as dashes, and month, day and hour may have a single digit.
    QTest::newRow("slashes, one digit") << "2026/1/5 9:05:00"
                                        << QDateTime(QDate(2026, 1, 5), QTime(9, 5));
    QTest::newRow("no seconds") << "2026-1-5 9:05" << QDateTime(QDate(2026, 1, 5), QTime(9, 5));
    QTest::newRow("blanks around") << "  2026-01-05 23:59:59 "
                                   << QDateTime(QDate(2026, 1, 5), QTime(23, 59, 59));
    QTest::newRow("empty") << "" << none;
    QTest::newRow("garbage") << "tomorrow" << none;
    // Either separator is accepted, but both within one date are not.
    QTest::newRow("mixed separators") << "2026-1/5" << none;
    QTest::newRow("no such day") << "2026-02-30" << none;
    QTest::newRow("hour 24") << "2026-02-03 24:00:00" << none;
    QTest::newRow("minute 60") << "2026-02-03 10:60:00" << none;
    // The whole text has to match: a valid beginning does not excuse what comes after it.
    QTest::newRow("trailing junk") << "2026-02-03 10:00:00x" << none;
    QTest::newRow("two-digit year") << "26-02-03" << none;
}

void TestProtocol::parseDateText()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, dt);
    const QDateTime got = textToDateTime(text);
    QCOMPARE(got.isValid(), dt.isValid());
    // For refused texts the validity check above is the whole test, as there is no value to
    // compare.
    if (dt.isValid()) {
        QCOMPARE(got, dt);
        // Our own text reads back to the same value.
        QCOMPARE(textToDateTime(dateTimeToText(got)), got);
    }
}

void TestProtocol::sqlDateTime_data()
{
    QTest::addColumn<QDateTime>("dt");
    // The wire form is the milliseconds since midnight, a semicolon and the day number, where day
    // 1 is 0001-01-01.
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("day one") << QDateTime(QDate(1, 1, 1), QTime(0, 0)) << QByteArray("0;1");
    QTest::newRow("1899-12-30") << QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                << QByteArray("0;693594");
    // Noon is 12 * 3600 * 1000 = 43200000 ms, and the day number is one more than that of
    // 1899-12-30 in the row above.
    QTest::newRow("1899-12-31 noon") << QDateTime(QDate(1899, 12, 31), QTime(12, 0))
                                     << QByteArray("43200000;693595");
    QTest::newRow("9999-12-31") << QDateTime(QDate(9999, 12, 31), QTime(0, 0))
                                << QByteArray("0;3652059");
    // The last millisecond of a day is 86400000 - 1. The day lies just after a 29 February, so a
    // wrong leap-year rule for 2000 would shift the number.
    QTest::newRow("2000-03-01 with ms") << QDateTime(QDate(2000, 3, 1), QTime(23, 59, 59, 999))
                                        << QByteArray("86399999;730180");
}

void TestProtocol::sqlDateTime()
{
    QFETCH(QDateTime, dt);
    QFETCH(QByteArray, wire);
    QCOMPARE(encodeSqlDateTime(dt), wire);
    const auto back = decodeSqlDateTime(wire);
    QVERIFY(back);
    QCOMPARE(*back, dt);
}

void TestProtocol::sqlDateTimeMalformed_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no semicolon") << QByteArray("123");
    QTest::newRow("no day") << QByteArray("123;");
    QTest::newRow("no time") << QByteArray(";5");
    QTest::newRow("day zero") << QByteArray("0;0");
    QTest::newRow("negative time") << QByteArray("-1;5");
    // One more than the largest valid time, 86399999; it must not roll over into the next day.
    QTest::newRow("time past day") << QByteArray("86400000;5");
    QTest::newRow("letters") << QByteArray("1x;5");
    // The length of 8 keeps the NUL and the 99 behind it. A parser that stopped at the NUL would
    // wrongly accept 4;444.
    QTest::newRow("nul ends nothing") << QByteArray("4;444\0" "99", 8);
    QTest::newRow("sign") << QByteArray("+5;5");
    QTest::newRow("blank") << QByteArray("5; 5");
    QTest::newRow("two semicolons") << QByteArray("5;5;5");
    // One day past 3652059, the highest day number that sqlDateTime_data() accepts.
    QTest::newRow("after 9999-12-31") << QByteArray("0;3652060");
    // This number does not fit in 64 bits, so it must be refused and not wrapped into a valid day.
    QTest::newRow("huge day") << QByteArray("0;99999999999999999999999");
}

void TestProtocol::sqlDateTimeMalformed()
{
    QFETCH(QByteArray, wire);
    QVERIFY(!decodeSqlDateTime(wire));
}

void TestProtocol::digits_data()
{
    QTest::addColumn<QByteArray>("text");
    // The largest value still accepted: with 32767 as the limit, 32767 passes and 32768 is
    // refused.
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("expected"); // -1: refused
    QTest::newRow("zero") << QByteArray("0") << qint64(32767) << qint64(0);
    QTest::newRow("leading zeros") << QByteArray("0007") << qint64(32767) << qint64(7);
    QTest::newRow("at max") << QByteArray("32767") << qint64(32767) << qint64(32767);
    QTest::newRow("over max") << QByteArray("32768") << qint64(32767) << qint64(-1);
    // 40 digits overflow a 64-bit integer, so the limit has to take effect while the digits are
    // being added up, not after.
    QTest::newRow("far over 64 bits") << QByteArray(40, '9') << qint64(32767) << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(32767) << qint64(-1);
    QTest::newRow("sign") << QByteArray("-1") << qint64(32767) << qint64(-1);
    QTest::newRow("blank") << QByteArray(" 1") << qint64(32767) << qint64(-1);
    // The literal is split because \02 would be read as one octal escape; the three bytes are the
    // digit 1, a NUL and the digit 2.
    QTest::newRow("nul inside") << QByteArray("1\0" "2", 3) << qint64(32767) << qint64(-1);
}

void TestProtocol::digits()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, max);
    QFETCH(qint64, expected);
    const auto v = parseDigits(text, max);
    // Maps a refusal to -1. This cannot hide a real result, since a minus sign is refused and no
    // parsed value is negative.
    QCOMPARE(v ? *v : qint64(-1), expected);
}

// ---- GBK ---------------------------------------------------------------

void TestProtocol::gbkRoundTrip()
{
    // Mixes double-byte characters, ASCII and a CR. The CR crosses the datagram further down as
    // 0x7F C and must be back in the payload.
    const QString text = QStringLiteral("谢谢你购买以下商品：\r商品名称：可乐 ABC 123");
    const QByteArray gbk = toGbk(text);
    QCOMPARE(gbk.left(4), QByteArray("\xd0\xbb\xd0\xbb")); // 谢谢
    QCOMPARE(fromGbk(gbk), text);
    GbkStreamDecoder dec;
    // The stream decoder must agree with fromGbk() when the whole text comes as one chunk.
    QCOMPARE(dec.decode(gbk), text);
    // The bytes of a GBK text never need the datagram escapes.
    QCOMPARE(parseDatagram(encodeDatagram("SendGB", gbk).chopped(2))->payload, gbk);
}

void TestProtocol::gbkInvalidBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QChar bad(QChar::ReplacementCharacter);
    // 0x20 cannot be the second byte of a character, so just the lead byte is replaced and the
    // space is read again as itself. Swallowing both would lose a valid character.
    QTest::newRow("lead then space") << QByteArray("\x81 A") << QString(bad) + " A";
    // GBK does not use 0x7F as a second byte, so it too must survive behind a broken lead byte.
    QTest::newRow("lead then escape byte") << QByteArray("\x81\x7f" "B") << QString(bad) + "\x7f" "B";
    QTest::newRow("lead then CR") << QByteArray("\xc4\r") << QString(bad) + "\r";
    // With no byte left to complete it, the lead byte becomes a replacement character instead of
    // vanishing.
    QTest::newRow("lead at end") << QByteArray("A\xc4") << QString("A") + bad;
    // 0x81 0x41 is a real double-byte character, decoded as one.
    QTest::newRow("lead then A") << QByteArray("\x81" "A") << QString(QChar(0x4E04));
}

void TestProtocol::gbkInvalidBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(fromGbk(bytes), text);
}

void TestProtocol::gbkSplitAcrossChunks()
{
    const QByteArray gbk = toGbk(QStringLiteral("你好，网管"));
    // Five characters make 10 bytes, so the cut runs from 0 to 10. Odd positions split a
    // character; 0 and 10 leave one of the two chunks empty.
    for (qsizetype cut = 0; cut <= gbk.size(); ++cut) {
        // A new decoder for each cut, because it carries an unfinished lead byte from one call to
        // the next.
        GbkStreamDecoder dec;
        QString s = dec.decode(gbk.left(cut));
        s += dec.decode(gbk.mid(cut));
        QCOMPARE(s, QStringLiteral("你好，网管"));
    }
    // A lead byte at the end of one chunk, an invalid trail in the next:
    // the trail byte survives.
    GbkStreamDecoder dec;
    // The 0x81 is held back since its second byte may still come, so this call returns just the x.
    QCOMPARE(dec.decode("x\x81"), QString("x"));
    QCOMPARE(dec.decode(" y"), QString(QChar(QChar::ReplacementCharacter)) + " y");
}

// Provides main() without creating an application object, which these tests do not need. The moc
// file included after it is required because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
