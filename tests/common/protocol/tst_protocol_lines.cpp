// The wire's lines: cutting a byte stream into lines, and datagram lines
// (their type, escaping and the sender's escape byte).

#include "common/protocol/protocol.h"
#include "tests/common/protocol/protocolfixture.h"

#include <QTest>

using namespace bv::common::proto;
using bv::common::proto::test::allBytes;

namespace {

// Feeds every chunk and collects the complete lines.
QByteArrayList frame(LineFramer &f, const QByteArrayList &chunks, bool *ok = nullptr)
{
    bool allOk = true;
    QByteArrayList lines;
    for (const QByteArray &c : chunks) {
        // feed() stands first so that it runs for every chunk; the other way round, && would skip
        // it after the first failure.
        allOk = f.feed(c) && allOk;
        // Empties the framer after each chunk, since one chunk may complete several lines or none.
        while (f.hasLine())
            lines.append(f.takeLine());
    }
    if (ok)
        *ok = allOk;
    return lines;
}

} // namespace

// The framer turns a byte stream into lines, isDatagramLine tells datagrams from requests and
// replies, and parseDatagram takes a datagram line apart. The framing tests share frame() above;
// datagramAllBytesRoundTrip goes the whole way from encoding through the framer to parsing.
class TestProtocolLines : public QObject {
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
};

// ---- line framing -------------------------------------------------------

void TestProtocolLines::framer_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");
    // The number of bytes still waiting for their LF after the last chunk.
    QTest::addColumn<int>("pending");

    QTest::newRow("crlf") << QByteArrayList{"abc\r\n"} << QByteArrayList{"abc"} << 0;
    QTest::newRow("lone lf") << QByteArrayList{"abc\n"} << QByteArrayList{"abc"} << 0;
    QTest::newRow("cr inside kept") << QByteArrayList{"a\rb\r\n"} << QByteArrayList{"a\rb"} << 0;
    // Only the CR directly before the LF belongs to the line end; an earlier one is content.
    QTest::newRow("only one cr dropped") << QByteArrayList{"a\r\r\n"} << QByteArrayList{"a\r"} << 0;
    QTest::newRow("empty lines") << QByteArrayList{"\r\n\n"} << QByteArrayList{"", ""} << 0;
    QTest::newRow("several in one chunk")
        << QByteArrayList{"one\r\ntwo\nthree\r\nfour"} << QByteArrayList{"one", "two", "three"} << 4;
    // The CR ends one chunk and the LF starts the next, so the framer can't decide about a CR
    // until it sees the following byte. "next" leaves 4 bytes pending.
    QTest::newRow("split across feeds")
        << QByteArrayList{"he", "llo wor", "ld\r", "\nnext"} << QByteArrayList{"hello world"} << 4;
    QTest::newRow("cr lf split") << QByteArrayList{"x\r", "\n"} << QByteArrayList{"x"} << 0;
    // A CR at the end still counts as pending, because it may turn out to be content: x and CR
    // make 2.
    QTest::newRow("trailing cr pending") << QByteArrayList{"x\r"} << QByteArrayList{} << 2;
    QTest::newRow("nul kept") << QByteArrayList{QByteArray("a\0b\n", 4)}
                              << QByteArrayList{QByteArray("a\0b", 3)} << 0;
    QTest::newRow("empty feed") << QByteArrayList{"", "a", "", "\n"} << QByteArrayList{"a"} << 0;
}

void TestProtocolLines::framer()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, pending);
    LineFramer f;
    bool ok = false;
    QCOMPARE(frame(f, chunks, &ok), lines);
    QVERIFY(ok);
    QCOMPARE(f.pendingBytes(), qsizetype(pending));
    QVERIFY(!f.hasLine());
    // With no line ready, takeLine() gives an empty array, the same as for an empty line. Callers
    // have to ask hasLine() to tell them apart.
    QCOMPARE(f.takeLine(), QByteArray());
}

void TestProtocolLines::framerByteByByte()
{
    // The escaped CR inside the datagram is 0x7F and the letter C, so it does not disturb the
    // cutting.
    const QByteArray stream = "Welcome to MidWare server\r\n^SendGB \x7f" "a\x7f" "Cb\r\n200 x\n";
    LineFramer f;
    QByteArrayList chunks;
    for (char c : stream)
        chunks.append(QByteArray(1, c));
    QCOMPARE(frame(f, chunks),
             (QByteArrayList{"Welcome to MidWare server", "^SendGB \x7f" "a\x7f" "Cb", "200 x"}));
}

void TestProtocolLines::framerCap_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("ok");

    // The cap counts content without the line end: 16 bytes and CR LF pass a cap of 16, and 17
    // bytes fail.
    const QByteArray atCap(16, 'a');
    QTest::newRow("line at cap") << QByteArrayList{atCap + "\r\n"} << true;
    QTest::newRow("line at cap, lone lf") << QByteArrayList{atCap + "\n"} << true;
    QTest::newRow("line over cap") << QByteArrayList{atCap + "a\r\n"} << false;
    // An unfinished line fails as soon as it passes the cap, without waiting for an LF that may
    // not come.
    QTest::newRow("pending over cap") << QByteArrayList{atCap + "a"} << false;
    // The pending 17 bytes pass because the CR may belong to the line end. In the next row "x"
    // follows, which makes the CR content and the line too long.
    QTest::newRow("pending at cap plus cr") << QByteArrayList{atCap + "\r"} << true;
    QTest::newRow("pending at cap plus cr, then more") << QByteArrayList{atCap + "\r", "x"} << false;
    QTest::newRow("pending over cap across feeds")
        << QByteArrayList{QByteArray(10, 'a'), QByteArray(7, 'a')} << false;
    QTest::newRow("line over cap across feeds")
        << QByteArrayList{QByteArray(10, 'a'), QByteArray(7, 'a') + "\n"} << false;
    // 240 bytes arrive in one feed, but the cap applies to each line of 10 bytes and not to the
    // feed.
    QTest::newRow("many short lines")
        << QByteArrayList{QByteArray("0123456789\r\n").repeated(20)} << true;
}

void TestProtocolLines::framerCap()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(bool, ok);
    LineFramer f(16);
    bool fed = false;
    frame(f, chunks, &fed);
    QCOMPARE(fed, ok);
    QCOMPARE(f.overflowed(), !ok);
}

void TestProtocolLines::framerSpentAfterOverflow()
{
    LineFramer f(4);
    QVERIFY(f.feed("ok\r\n"));
    // "toolong" has 7 bytes against a cap of 4. The "ab" behind it in the same chunk is not
    // delivered, though it would fit by itself.
    QVERIFY(!f.feed("toolong\r\nab\r\n"));
    QVERIFY(f.overflowed());
    // After an overflow even a short line is refused, because the framer stays spent until
    // clear().
    QVERIFY(!f.feed("ab\r\n"));
    // Lines completed before the overflow stay readable.
    QVERIFY(f.hasLine());
    QCOMPARE(f.takeLine(), QByteArray("ok"));
    QVERIFY(!f.hasLine());
    f.clear();
    QVERIFY(!f.overflowed());
    QVERIFY(f.feed("ab\r\n"));
    QCOMPARE(f.takeLine(), QByteArray("ab"));
}

void TestProtocolLines::framerLargeLineInChunks()
{
    // A reply far above the server cap arrives in socket-sized chunks.
    const qsizetype size = 16 << 20;
    // Chunks of 64 KiB make 256 feeds for the 16 MiB line.
    const QByteArray chunk(64 << 10, 'p');
    LineFramer f(kClientMaxLine);
    for (qsizetype sent = 0; sent < size; sent += chunk.size())
        QVERIFY(f.feed(chunk));
    QCOMPARE(f.pendingBytes(), size);
    // The CR LF completes the large line and the "200" behind it begins the next, which leaves the
    // 3 pending bytes checked below.
    QVERIFY(f.feed("\r\n200"));
    QVERIFY(f.hasLine());
    const QByteArray line = f.takeLine();
    QCOMPARE(line.size(), size);
    QCOMPARE(line.count('p'), size);
    QCOMPARE(f.pendingBytes(), qsizetype(3));

    LineFramer server(kServerMaxLine);
    bool ok = true;
    // Stops at the first refused feed. If none is refused, the bytes fed have passed the cap by
    // the time the loop ends, so ok must be false either way.
    for (qsizetype sent = 0; sent <= kServerMaxLine && ok; sent += chunk.size())
        ok = server.feed(chunk);
    QVERIFY(!ok);
}

// ---- datagrams ---------------------------------------------------------

void TestProtocolLines::datagramType_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("error");
    const int none = int(DatagramError::None);
    const int empty = int(DatagramError::EmptyType);
    const int bad = int(DatagramError::InvalidTypeChar);
    QTest::newRow("BellLogon") << QByteArray("BellLogon") << none;
    QTest::newRow("SendSaleConfirm") << QByteArray("SendSaleConfirm") << none;
    // The first and last character of each allowed range, and the underscore.
    QTest::newRow("all classes") << QByteArray("azAZ09_") << none;
    QTest::newRow("empty") << QByteArray() << empty;
    QTest::newRow("space") << QByteArray("Send GB") << bad;
    QTest::newRow("dash") << QByteArray("Send-GB") << bad;
    QTest::newRow("caret") << QByteArray("^x") << bad;
    // A byte above 0x7F is negative where char is signed, so it also tries the range check with
    // such values.
    QTest::newRow("high byte") << QByteArray("Send\xb9") << bad;
    QTest::newRow("nul") << QByteArray("A\0B", 3) << bad;
}

void TestProtocolLines::datagramType()
{
    QFETCH(QByteArray, type);
    QFETCH(int, error);
    const auto e = DatagramError(error);
    QCOMPARE(checkDatagramType(type), e);
    DatagramError got = DatagramError::None;
    const QByteArray line = encodeDatagram(type, "x", &got);
    QCOMPARE(got, e);
    // An empty line is returned exactly when the type is refused, so a caller who passes no error
    // pointer can still notice the failure.
    QCOMPARE(line.isEmpty(), e != DatagramError::None);
}

void TestProtocolLines::datagramAllBytesRoundTrip()
{
    const QByteArray payload = allBytes() + allBytes();
    const QByteArray wire = encodeDatagram("SendGB", payload);
    QVERIFY(wire.endsWith("\r\n"));
    // Only the final CR LF may be raw.
    QCOMPARE(wire.count('\n'), qsizetype(1));
    QCOMPARE(wire.count('\r'), qsizetype(1));
    QVERIFY(!wire.contains('\0'));

    // Through the framer, in awkward chunks.
    LineFramer f;
    // Steps of 7 bytes let chunk edges fall anywhere, even inside an escape pair; mid() shortens
    // the last piece.
    for (qsizetype i = 0; i < wire.size(); i += 7)
        QVERIFY(f.feed(wire.mid(i, 7)));
    QVERIFY(f.hasLine());
    const auto d = parseDatagram(f.takeLine());
    QVERIFY(d);
    QCOMPARE(d->type, QByteArray("SendGB"));
    QCOMPARE(d->payload, payload);
}

void TestProtocolLines::datagramEscapes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("escape") << QByteArray("\x7f") << QByteArray("\x7f\x7f");
    QTest::newRow("cr") << QByteArray("\r") << QByteArray("\x7f" "C");
    QTest::newRow("lf") << QByteArray("\n") << QByteArray("\x7f" "L");
    QTest::newRow("nul") << QByteArray(1, '\0') << QByteArray("\x7f" "N");
    // C, L and N are ordinary letters unless the escape byte comes before them.
    QTest::newRow("plain") << QByteArray("CLN @#$") << QByteArray("CLN @#$");
    QTest::newRow("receipt") << QByteArray("a\rb") << QByteArray("a\x7f" "Cb");
}

void TestProtocolLines::datagramEscapes()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, escaped);
    QCOMPARE(escapeDatagramPayload(payload), escaped);
    QCOMPARE(unescapeDatagramPayload(escaped, kEscape), payload);
    // The byte after the space tells the receiver which escape the payload uses; it is not part of
    // the payload.
    QCOMPARE(encodeDatagram("T", payload), "^T \x7f" + escaped + "\r\n");
}

void TestProtocolLines::datagramSenderEscape()
{
    // The receiver decodes with whatever escape byte the sender chose.
    const auto d = parseDatagram("^Msg ~a~Cb~~c~Ld~Ne~x");
    QVERIFY(d);
    QCOMPARE(d->type, QByteArray("Msg"));
    // The "~" after the space is the escape. Then "~C" gives CR, "~~" gives "~", "~L" gives LF,
    // "~N" gives NUL and the unknown "~x" gives x, which makes 10 bytes. The explicit length
    // carries the comparison past the NUL.
    QCOMPARE(d->payload, QByteArray("a\rb~c\nd\0ex", 10));
    // 0x7F is an ordinary byte under another escape.
    const auto d2 = parseDatagram("^Msg ~\x7f" "C");
    QVERIFY(d2);
    QCOMPARE(d2->payload, QByteArray("\x7f" "C"));
    // Unknown escapes give the byte itself; a cut-off escape is kept.
    QCOMPARE(unescapeDatagramPayload("\x7fq\x7f", kEscape), QByteArray("q\x7f"));
}

void TestProtocolLines::datagramLineKind_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("datagram");
    QTest::newRow("two bytes") << QByteArray("^x") << false;
    QTest::newRow("one byte") << QByteArray("^") << false;
    // This check looks only at the start and the length, so a line can pass here and still be
    // refused by parseDatagram, as "^BellCall " is below.
    QTest::newRow("three bytes") << QByteArray("^x ") << true;
    QTest::newRow("datagram") << QByteArray("^BellCall \x7f@CWG#") << true;
    QTest::newRow("request") << QByteArray("ADOSQL \x7f\x12\x14\x14\x14") << false;
    QTest::newRow("reply") << QByteArray("200 \x7f\x12\x14\x14\x14") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestProtocolLines::datagramLineKind()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, datagram);
    QCOMPARE(isDatagramLine(line), datagram);
}

void TestProtocolLines::datagramMalformed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no space") << QByteArray("^BellCall");
    // The space is there but no byte follows it, so the receiver would not know the escape.
    QTest::newRow("no escape byte") << QByteArray("^BellCall ");
    QTest::newRow("empty type") << QByteArray("^ \x7fx");
    QTest::newRow("bad type char") << QByteArray("^Bell-Call \x7fx");
    QTest::newRow("two bytes") << QByteArray("^x");
    QTest::newRow("not a datagram") << QByteArray("BellCall \x7fx");
}

void TestProtocolLines::datagramMalformed()
{
    QFETCH(QByteArray, line);
    // Malformed lines give no value at all, not a datagram with empty parts.
    QVERIFY(!parseDatagram(line));
}

QTEST_APPLESS_MAIN(TestProtocolLines)
#include "tst_protocol_lines.moc"
