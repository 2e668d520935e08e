// Feeds arbitrary bytes to the line framer, the datagram parser, the record
// block decoder and the other readers, and checks the round trips that must
// hold for whatever they accept.

#include "common/protocol/deskfinding.h"
#include "common/protocol/protocol.h"

#include <cstdint>
#include <cstdlib>

using namespace bv::common::proto;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The framer against a plain one-shot split of the same bytes.
void fuzzFramer(const QByteArray &data, qsizetype cap, quint8 chunkSeed)
{
    QByteArrayList want;
    qsizetype start = 0;
    bool wantOk = true;
    for (;;) {
        const qsizetype lf = data.indexOf('\n', start);
        if (lf < 0)
            break;
        QByteArray line = data.mid(start, lf - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > cap)
            wantOk = false;
        want.append(line);
        start = lf + 1;
    }
    const QByteArray tail = data.mid(start);
    if (tail.size() > cap + 1 || (tail.size() == cap + 1 && !tail.endsWith('\r')))
        wantOk = false;

    LineFramer f(cap);
    QByteArrayList got;
    bool ok = true;
    const qsizetype step = 1 + chunkSeed % 17;
    for (qsizetype i = 0; i < data.size(); i += step) {
        ok = f.feed(data.mid(i, step)) && ok;
        while (f.hasLine())
            got.append(f.takeLine());
    }
    check(ok == wantOk);
    check(f.overflowed() == !ok);
    if (ok) {
        check(got == want);
        check(f.pendingBytes() == tail.size());
    }
    for (const QByteArray &l : got)
        check(!l.contains('\n') && l.size() <= cap);
}

void fuzzDatagram(const QByteArray &data)
{
    if (const auto d = parseDatagram(data)) {
        check(isDatagramLine(data));
        check(checkDatagramType(d->type) == DatagramError::None);
        const QByteArray line = encodeDatagram(d->type, d->payload);
        check(line.endsWith("\r\n"));
        const QByteArray body = line.chopped(2);
        check(!body.contains('\r') && !body.contains('\n') && !body.contains('\0'));
        const auto again = parseDatagram(body);
        check(again && again->type == d->type && again->payload == d->payload);
    }
    // Any payload survives with the standard escape, and with any escape
    // byte that is not one of the escape letters.
    check(unescapeDatagramPayload(escapeDatagramPayload(data), kEscape) == data);
    if (!data.isEmpty()) {
        const char esc = data.at(0);
        if (esc != 'C' && esc != 'L' && esc != 'N')
            check(unescapeDatagramPayload(escapeDatagramPayload(data, esc), esc) == data);
    }
    const auto d = parseDatagram(encodeDatagram("Fuzz_1", data).chopped(2));
    check(d && d->payload == data);
}

void fuzzBlock(const QByteArray &data)
{
    if (const auto r = decodeBlock(data)) {
        for (const Record &rec : *r)
            check(!rec.isEmpty());
        const QByteArray block = encodeBlock(*r);
        check(!block.contains('\r') && !block.contains('\n') && !block.contains('\0'));
        const auto again = decodeBlock(block);
        check(again && *again == *r);
        // The same block carried in a reply line.
        const Reply rep = parseReply(encodeReply(200, block).chopped(2));
        check(rep.status == "200" && rep.block == block);
    }
    // Records cut out of the input at 0x00 (fields) and 0x01 (records).
    Records recs;
    for (const QByteArray &r : data.split('\x01')) {
        Record rec = r.split('\0');
        recs.append(rec);
    }
    const auto back = decodeBlock(encodeBlock(recs));
    check(back.has_value());
    Records want;
    for (const Record &rec : recs)
        if (!rec.isEmpty())
            want.append(rec);
    check(*back == want);
}

void fuzzOthers(const QByteArray &data)
{
    const ClientFields f = cutClientFields(data);
    check(f.name.size() + f.afterHash.size() <= data.size());
    const Request q = parseRequest(data);
    check(q.function.size() + q.block.size() <= data.size());

    const QDateTime dt = textToDateTime(QString::fromLatin1(data));
    if (dt.isValid())
        check(textToDateTime(dateTimeToText(dt)) == dt);
    if (const auto sql = decodeSqlDateTime(data)) {
        const auto again = decodeSqlDateTime(encodeSqlDateTime(*sql));
        check(again && *again == *sql);
    }

    // GBK: a stream cut anywhere gives the text of the uncut stream.
    const QString whole = GbkStreamDecoder().decode(data);
    const qsizetype cut = data.isEmpty() ? 0 : quint8(data.at(0)) % (data.size() + 1);
    GbkStreamDecoder dec;
    QString parts = dec.decode(data.left(cut));
    parts += dec.decode(data.mid(cut));
    check(parts == whole);
    (void)fromGbk(data);
    (void)toGbk(QString::fromUtf8(data));
}

// The finding datagrams: an accepted answer is written back byte for byte,
// and only the one question is a question.
void fuzzFinding(const QByteArray &data)
{
    if (const auto a = readFindingAnswer(data)) {
        check(a->port != 0 && data.size() <= kFindingDatagramSize);
        check(findingAnswer(a->port, a->name) == data);
    }
    if (isFindingQuestion(data))
        check(data == findingQuestion());
    const auto own = readFindingAnswer(findingAnswer(1, QString::fromUtf8(data)));
    check(!own || own->name.size() <= QString::fromUtf8(data).size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const quint8 seed = size ? bytes[size - 1] : 0;
    fuzzFramer(data, 1 + seed % 64, seed);
    fuzzFramer(data, kServerMaxLine, quint8(seed >> 3));
    fuzzDatagram(data);
    fuzzBlock(data);
    fuzzOthers(data);
    fuzzFinding(data);
    return 0;
}
