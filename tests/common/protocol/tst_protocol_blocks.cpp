// Record blocks (escaping, the writer, decoding with the block's own
// separators), request and reply lines, and the client's payload fields.

#include "common/protocol/protocol.h"
#include "tests/common/protocol/protocolfixture.h"

#include <QTest>

using namespace bv::common::proto;
using bv::common::proto::test::allBytes;

namespace {

// The escaping rule byte by byte, as plainly as it can be written.
QByteArray escapedByRule(const QByteArray &value)
{
    // Builds the expected bytes for escapeField one byte at a time, with no chunks and no state,
    // so a slip at a chunk edge in the real encoder can't be repeated here. Six byte values become
    // two bytes each and the others pass through: "a\r" gives a, 0x7F, C.
    QByteArray out;
    for (char c : value) {
        switch (c) {
        case '\x7f': out += "\x7f\x7f"; break;
        // The literal is split because a hex escape takes every hex digit that follows; "\x7fF"
        // would be read as one oversized character, not as 0x7F and the letter F. The same holds
        // for C below and for the split literals in the tests.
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

// The first three bytes are the header and name the escape byte, the field separator and the
// record separator in that order. The next 0x14 closes a record without fields and the last one is
// the end mark.
const QByteArray kEmptyBlock("\x7f\x12\x14\x14\x14", 5);

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills a table
// first, and the slot of the same name then runs once for each row, reading its columns with
// QFETCH. A new column therefore has to be added to every row of its table and fetched with the
// same type and name.
class TestProtocolBlocks : public QObject {
    Q_OBJECT
private slots:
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
};

// ---- record blocks -----------------------------------------------------

void TestProtocolBlocks::blockEmpty()
{
    // The one-shot encoder and a writer that was given nothing must agree, down to the empty
    // record before the end mark.
    QCOMPARE(encodeBlock({}), kEmptyBlock);
    BlockWriter w;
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

void TestProtocolBlocks::blockRoundTrip_data()
{
    QTest::addColumn<Records>("records");
    // One record holding one empty field is not the same as no records: the field leaves a
    // separator behind, so it has to come back as {""} and not as an empty list.
    QTest::newRow("one empty field") << Records{{""}};
    QTest::newRow("sql") << Records{{"select * from Goods"}};
    QTest::newRow("rows") << Records{{"G0000000001", "饮料", "12.5", "瓶"},
                                     {"G0000000002", "", "", "包"}};
    // These values hold each byte that has a meaning in a block. The length 3 is needed for the
    // last one, since a QByteArray built from a bare literal stops at the first NUL.
    QTest::newRow("separators in values")
        << Records{{"a\x12" "b", "c\x14" "d", "e\x7f" "f", QByteArray("\r\n\0", 3)}};
    // The letters that follow the escape byte are plain data when they stand alone; a decoder that
    // replaced them without seeing 0x7F first would damage these fields.
    QTest::newRow("escape letters") << Records{{"F", "R", "C", "L", "N"}};
    // Trailing empty fields survive because each field is closed by its own separator: {"x", "",
    // ""} is written as x 12 12 12 14.
    QTest::newRow("trailing empty fields") << Records{{"x", "", ""}, {"", "y"}};
}

void TestProtocolBlocks::blockRoundTrip()
{
    QFETCH(Records, records);
    const QByteArray block = encodeBlock(records);
    // A block travels inside a line that ends in CR LF, and LineFramer cuts at LF, so a raw line
    // break in a block would split the request or reply in two.
    QVERIFY(!block.contains('\r'));
    QVERIFY(!block.contains('\n'));
    QVERIFY(!block.contains('\0'));
    const auto back = decodeBlock(block);
    // QVERIFY leaves the test function when it fails, which is what makes the dereference on the
    // next line valid.
    QVERIFY(back);
    QCOMPARE(*back, records);
}

void TestProtocolBlocks::blockFieldAllBytes()
{
    const QByteArray value = allBytes();
    const Records records{{value, value.left(3)}, {value.right(5)}};
    const auto back = decodeBlock(encodeBlock(records));
    QVERIFY(back);
    QCOMPARE(*back, records);
    // Each byte alone, too.
    for (int i = 0; i < 256; ++i) {
        const Records one{{QByteArray(1, char(i))}};
        const auto b = decodeBlock(encodeBlock(one));
        // The check for a value comes first, so a failed decode is reported and not dereferenced.
        // The message is the byte value in decimal.
        QVERIFY2(b && *b == one, qPrintable(QString::number(i)));
    }
}

// Pictures are escaped in chunks; every length around the chunk edges, with
// escapes rare, everywhere, at the edges and nowhere, must give the bytes the
// rule gives and read back unchanged.
void TestProtocolBlocks::blockFieldLengthsAndDensities_data()
{
    QTest::addColumn<QByteArray>("pattern");
    // The size of 4133 is no multiple of 16, so a chunked encoder is also left with an uneven
    // tail.
    QByteArray random(4096 + 37, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits by definition.
    quint32 seed = 12345;
    for (char &c : random) {
        seed = seed * 1103515245u + 12345u;
        // Takes the top byte because the low bits of a generator with a power-of-two modulus
        // repeat after short periods.
        c = char(seed >> 24);
    }
    QTest::newRow("random") << random;
    // Every byte doubles here, so 300 bytes grow to 600; this is the largest growth escaping can
    // cause.
    QTest::newRow("all escaped") << QByteArray(300, '\0');
    QByteArray edges(300, 'a');
    // Puts special bytes on both sides of each multiple of 16 and on multiples of 31, and picks
    // which one by i % 5: index 15 gets 0x7F, 16 gets 0x12 and 32 gets 0x14. The index stays
    // within the five characters of the literal.
    for (int i = 0; i < edges.size(); ++i)
        if (i % 16 == 15 || i % 16 == 0 || i % 31 == 0)
            edges[i] = "\x7f\x12\x14\r\n"[i % 5];
    QTest::newRow("at chunk edges") << edges;
    QTest::newRow("none") << QByteArray(300, 'x');
}

void TestProtocolBlocks::blockFieldLengthsAndDensities()
{
    QFETCH(QByteArray, pattern);
    for (int length = 0; length <= 100; ++length) {
        // Starting at 0, 1 or 7 shifts the special bytes against the start of the value, so that a
        // byte at index 16 is also tried at 15 and at 9. The largest slice ends at 107, inside the
        // shortest pattern of 300 bytes.
        for (int from : {0, 1, 7}) {
            const QByteArray value = pattern.mid(from, length);
            QCOMPARE(escapeField(value), escapedByRule(value));
        }
    }
    QCOMPARE(escapeField(pattern), escapedByRule(pattern));
    // The second field shows that the separator after a long escaped value is found at the right
    // place.
    const auto back = decodeBlock(encodeBlock({{pattern, "end"}}));
    QVERIFY(back);
    QCOMPARE(back->at(0).at(0), pattern);
}

void TestProtocolBlocks::blockBytes()
{
    // After the three header bytes, 0x12 closes the empty field, 0x14 closes its record and the
    // last 0x14 is the end mark.
    QCOMPARE(encodeBlock({{""}}), QByteArray("\x7f\x12\x14\x12\x14\x14"));
    QCOMPARE(encodeBlock({{"ab", "c"}}), QByteArray("\x7f\x12\x14" "ab\x12" "c\x12\x14\x14"));
    // Six special bytes double and z stays as it is, so 7 bytes become 13. The explicit length
    // keeps the NUL and the z behind it.
    QCOMPARE(escapeField(QByteArray("\x7f\x12\x14\r\n\0z", 7)),
             QByteArray("\x7f\x7f\x7f" "F\x7f" "R\x7f" "C\x7f" "L\x7f" "Nz"));
    // A record without fields is left out.
    QCOMPARE(encodeBlock({{}, {"a"}}), encodeBlock({{"a"}}));
    QCOMPARE(encodeBlock({{}}), kEmptyBlock);
}

void TestProtocolBlocks::blockSeparatorsFromHeader()
{
    // Escape "\", field ",", record ";".
    const auto r = decodeBlock("\\,;a,b\\,c,;\\;,\\F\\R,;;");
    QVERIFY(r);
    // Read after the header "\,;": "a," gives a, "b\,c," gives b,c and ";" ends the record. Then
    // "\;," gives a semicolon, and "\F\R," gives ",;" because F and R stand for whatever
    // separators the header named, not for 0x12 and 0x14. The last ";" is the end mark.
    QCOMPARE(*r, (Records{{"a", "b,c"}, {";", ",;"}}));
    // 0x12/0x14 are ordinary bytes there.
    const auto r2 = decodeBlock("\\,;\x12\x14,;");
    QVERIFY(r2);
    QCOMPARE(*r2, (Records{{"\x12\x14"}}));
}

void TestProtocolBlocks::blockDecode_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("ok");
    // When ok is false the records column is not looked at, so those rows leave it empty.
    QTest::addColumn<Records>("records");

    // Two bytes can't hold the three-byte header.
    QTest::newRow("too short") << QByteArray("\x7f\x12") << false << Records{};
    QTest::newRow("nothing") << QByteArray() << false << Records{};
    // The header must name three different bytes; with a repeat, a byte in the body would have two
    // meanings.
    QTest::newRow("header repeats a byte") << QByteArray("\x7f\x7f\x14" "a\x14") << false << Records{};
    QTest::newRow("field sep equals record sep") << QByteArray("\x7f\x12\x12" "a\x12") << false
                                                 << Records{};
    QTest::newRow("cut-off escape") << QByteArray("\x7f\x12\x14" "a\x7f") << false << Records{};
    // Data that stops before a record separator is refused as a whole: the complete field "a" is
    // not returned. The next row shows the same for a block whose first record is complete.
    QTest::newRow("unfinished record") << QByteArray("\x7f\x12\x14" "a\x12" "b") << false
                                       << Records{};
    QTest::newRow("unfinished field") << QByteArray("\x7f\x12\x14" "a\x12\x14" "b") << false
                                      << Records{};
    // A record separator also closes a field that is still open, so "b" counts although no 0x12
    // follows it.
    QTest::newRow("last field without sep")
        << QByteArray("\x7f\x12\x14" "a\x12" "b\x14\x14") << true << Records{{"a", "b"}};
    // A lone 0x14 adds no record and does not stop the reading either: "b" comes after two of them
    // and is still returned. The end mark is thus just another empty record to the decoder.
    QTest::newRow("empty records skipped")
        << QByteArray("\x7f\x12\x14\x14" "a\x12\x14\x14\x14" "b\x12\x14\x14") << true
        << Records{{"a"}, {"b"}};
    QTest::newRow("one empty field kept")
        << QByteArray("\x7f\x12\x14\x12\x14\x14") << true << Records{{""}};
    QTest::newRow("unknown escape gives the byte")
        << QByteArray("\x7f\x12\x14\x7fq\x12\x14\x14") << true << Records{{"q"}};
    // Since the end mark carries no data, a block that stops right after a complete record is
    // accepted.
    QTest::newRow("no end mark") << QByteArray("\x7f\x12\x14" "a\x12\x14") << true
                                 << Records{{"a"}};
}

void TestProtocolBlocks::blockDecode()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, ok);
    QFETCH(Records, records);
    const auto r = decodeBlock(block);
    QCOMPARE(bool(r), ok);
    if (r)
        QCOMPARE(*r, records);
}

void TestProtocolBlocks::blockWriterMatchesEncoder()
{
    const Records records{{"a", "b"}, {""}, {"\x7f\x12\x14"}};
    BlockWriter w;
    // Fields go in one by one and endRecord closes each group. The third record is a single field
    // made of the three header bytes, so the writer has to escape as well as separate.
    for (const Record &rec : records) {
        for (const QByteArray &f : rec)
            w.addField(f);
        w.endRecord();
    }
    QVERIFY(w.size() > 3);
    QCOMPARE(w.finish(), encodeBlock(records));
    // finish() resets the writer; an open record is closed by finish().
    w.addField("x");
    QCOMPARE(w.finish(), encodeBlock({{"x"}}));
    w.addField("y");
    // reset() drops the field already added, while finish() above kept one; after it the writer
    // gives the same bytes as a new one.
    w.reset();
    QCOMPARE(w.finish(), kEmptyBlock);
}

// ---- requests, replies, client payloads --------------------------------

void TestProtocolBlocks::requestReply()
{
    const QByteArray sql = "SELECT GPHOTO FROM Goods where GID=\"G0000000001\"";
    const QByteArray line = encodeRequest("ADOSQL", {{sql}});
    // The function code, one space, the block and CR LF make up a request. This SQL holds no
    // special bytes, so it appears unchanged.
    QCOMPARE(line, "ADOSQL \x7f\x12\x14" + sql + "\x12\x14\x14\r\n");
    // The parser takes a line without its CR LF, the form in which LineFramer hands lines out.
    const Request req = parseRequest(line.chopped(2));
    QCOMPARE(req.function, QByteArray("ADOSQL"));
    QCOMPARE(*decodeBlock(req.block), (Records{{sql}}));

    // The opening request of a first connection has an empty function code.
    const QByteArray opening = encodeRequest({}, {});
    // With an empty code the line starts with the space, and parsing cuts there, giving an empty
    // function and the whole block.
    QCOMPARE(opening, " " + kEmptyBlock + "\r\n");
    const Request o = parseRequest(opening.chopped(2));
    QCOMPARE(o.function, QByteArray());
    QCOMPARE(o.block, kEmptyBlock);

    // The error text goes in the second field, after an empty first one.
    const QByteArray reply = encodeReply(401, encodeBlock({{"", "Unknown request"}}));
    QVERIFY(reply.startsWith("401 \x7f"));
    const Reply r = parseReply(reply.chopped(2));
    QCOMPARE(r.status, QByteArray("401"));
    QCOMPARE(*decodeBlock(r.block), (Records{{"", "Unknown request"}}));
    QCOMPARE(encodeReply(200, kEmptyBlock), "200 " + kEmptyBlock + "\r\n");
}

void TestProtocolBlocks::splitLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("one space") << QByteArray("200 xyz") << QByteArray("200") << QByteArray("xyz");
    // The run of spaces after the head is skipped, but the space inside the rest is kept.
    QTest::newRow("spaces skipped") << QByteArray("adosql   x y") << QByteArray("adosql")
                                    << QByteArray("x y");
    QTest::newRow("no space") << QByteArray("200") << QByteArray("200") << QByteArray();
    QTest::newRow("leading space") << QByteArray(" x") << QByteArray() << QByteArray("x");
    QTest::newRow("only spaces") << QByteArray("   ") << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TestProtocolBlocks::splitLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, rest);
    // The same line goes through both parsers because requests and replies must be cut by the same
    // rule.
    const Request q = parseRequest(line);
    QCOMPARE(q.function, head);
    QCOMPARE(q.block, rest);
    const Reply r = parseReply(line);
    QCOMPARE(r.status, head);
    QCOMPARE(r.block, rest);
}

void TestProtocolBlocks::payloads()
{
    QCOMPARE(logonPayload("pc-12"), QByteArray("@pc-12#"));
    QCOMPARE(callPayload("CWG"), QByteArray("@CWG#"));
    QCOMPARE(callPayload("CFWY"), QByteArray("@CFWY#"));
    // The text is appended after "#" as it is, so a reader has to cut at the first "#" and leave
    // later ones alone.
    QCOMPARE(callPayload("CTXT", "a#b@c"), QByteArray("@CTXT#a#b@c"));
    QCOMPARE(salePayload("G0000000007", "2", "少冰"), QByteArray("@G0000000007#2$少冰"));
}

void TestProtocolBlocks::clientFields_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("afterHash");
    QTest::addColumn<QByteArray>("quantity");
    QTest::addColumn<QByteArray>("remark");

    // Gives the line as the receiver sees it: type and escape byte in front, CR LF already
    // removed.
    auto dg = [](const char *type, const QByteArray &payload) {
        return encodeDatagram(type, payload).chopped(2);
    };
    QTest::newRow("logon") << dg("BellLogon", logonPayload("pc-12")) << QByteArray("pc-12")
                           << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("call") << dg("BellCall", callPayload("CWG")) << QByteArray("CWG")
                          << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("text call a#b@c") << dg("BellCall", callPayload("CTXT", "a#b@c"))
                                     << QByteArray("CTXT") << QByteArray("a#b@c") << QByteArray()
                                     << QByteArray();
    // The name lies between "@" and the first "#". What follows is kept whole in afterHash and
    // also cut at the first "$", so "12$加热" gives 12 and 加热.
    QTest::newRow("order") << dg("BellSale", salePayload("G0000000003", "12", "加热"))
                           << QByteArray("G0000000003") << QByteArray("12$加热")
                           << QByteArray("12") << QByteArray("加热");
    QTest::newRow("order ending after $") << dg("BellSale", salePayload("G1", "3", ""))
                                          << QByteArray("G1") << QByteArray("3$")
                                          << QByteArray("3") << QByteArray();
    QTest::newRow("remark with separators")
        << dg("BellSale", salePayload("G1", "3", "a$b#c@d")) << QByteArray("G1")
        << QByteArray("3$a$b#c@d") << QByteArray("3") << QByteArray("a$b#c@d");
    QTest::newRow("no separators") << QByteArray("^BellCall \x7f") << QByteArray() << QByteArray()
                                   << QByteArray() << QByteArray();
    // Without a "#" there is no end to the name, so it stays empty although "@" is present.
    QTest::newRow("no hash") << QByteArray("^BellLogon \x7f@pc") << QByteArray() << QByteArray()
                             << QByteArray() << QByteArray();
    QTest::newRow("hash before at") << QByteArray("^BellCall \x7f#x@y") << QByteArray()
                                    << QByteArray("x@y") << QByteArray() << QByteArray();
    // The first "$" counts wherever it stands: the remark is everything after it, "r#2", while the
    // quantity stays empty because no "$" follows the "#".
    QTest::newRow("dollar before hash") << QByteArray("^BellSale \x7f@G$r#2") << QByteArray("G$r")
                                        << QByteArray("2") << QByteArray() << QByteArray("r#2");
}

void TestProtocolBlocks::clientFields()
{
    QFETCH(QByteArray, line);
    const ClientFields f = cutClientFields(line);
    // QTEST compares with the column of that name in the current row, so these columns need no
    // QFETCH.
    QTEST(f.name, "name");
    QTEST(f.afterHash, "afterHash");
    QTEST(f.quantity, "quantity");
    QTEST(f.remark, "remark");
}

// Runs the tests without an application object, so nothing tested here may rely on an event loop.
// The include below supplies the meta-object code that a Q_OBJECT class defined in a .cpp needs.
QTEST_APPLESS_MAIN(TestProtocolBlocks)
#include "tst_protocol_blocks.moc"
