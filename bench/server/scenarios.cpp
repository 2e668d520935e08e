/*
 * Measures a real desk program under load: its memory, its CPU time, the time to fetch a picture,
 * a wave of log-ons, and goods queries while the phone page is flooded with log-ins.
 * prepareTemplate() must succeed first, because startDesk() copies the home it leaves in
 * m_template for each scenario and run. A scenario then drives the desk with machines, a probe or
 * a flood, writes its figures into the caller's struct as it goes, and returns false at the first
 * step that fails. The picture and storm figures are set against bare baselines measured after the
 * desk's part is over.
 */
#include "scenarios.h"

#include "barereplyserver.h"
#include "deskprocess.h"
#include "desksteps.h"
#include "lineclient.h"
#include "loginflood.h"
#include "machineroom.h"
#include "phonepage.h"
#include "plainreader.h"
#include "roundtrips.h"

#include "common/protocol/protocol.h"
#include "server/phone/phonesessions.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace bench {

namespace fs = std::filesystem;
namespace proto = bv::common::proto;

namespace {

// 1048576 bytes. The fetches also use it as the least length of a good reply, since escaping can
// only lengthen the picture.
constexpr int kPhotoBytes = 1 << 20;

// The key must match the goods row that prepareTemplate() inserts, or the fetches find no picture.
const char *const kPhotoQuery = "SELECT GPHOTO FROM Goods where GID=\"G0000000001\"";
// The staff PIN of the phone page; the wrong ones have 6 digits, never 8.
const char *const kRightPin = "73519468";
const char *const kStaffName = "员工";

// A picture as a camera or an encoder leaves it: bytes without pattern, some
// of which travel escaped.
std::string makePhoto()
{
    std::string photo(kPhotoBytes, '\0');
    // A fixed seed gives the same picture each time, so runs can be compared. It must not be zero:
    // the xor-shifts below would then yield zero for ever.
    uint32_t x = 2463534242u;
    for (char &c : photo) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return photo;
}

// Fetches the picture `times` times on one connection after one warm-up
// fetch; ms per fetch. *record gets the first reply line with its CR LF.
double fetchPhotos(uint16_t port, int times, std::string *record, std::string *error)
{
    LineClient c;
    std::string_view line;
    // The banner has to be read before the first request goes out, or it would be taken for the
    // reply.
    if (!c.connectTo(port, "127.0.0.1", kLineMs, error) || !c.readLine(&line, kLineMs)) {
        // A failed connect may have left its own reason in *error, which is kept; the banner
        // message only fills an empty one.
        if (error->empty())
            *error = "no banner";
        return -1;
    }
    // The request below is only a view into these bytes, so ask must live as long as requests are
    // sent.
    const QByteArray ask = proto::encodeRequest("ADOSQL", {{kPhotoQuery}});
    const std::string_view request(ask.constData(), size_t(ask.size()));
    if (!c.request(request, &line, kLineMs)) {
        *error = "no reply to the picture query";
        return -1;
    }
    // A refusal or an empty result is a short line, so status and length together show that the
    // picture came.
    if (line.substr(0, 4) != "200 " || line.size() < size_t(kPhotoBytes)) {
        *error = "the picture query was not answered with the picture: "
            + std::string(line.substr(0, std::min<size_t>(line.size(), 120)));
        return -1;
    }
    // The line comes without its CR LF, which is put back here because photo() hands these bytes
    // to the bare server as its whole reply.
    if (record->empty())
        *record = std::string(line) + "\r\n";
    // Kept as a number because line is overwritten by each fetch. The timed fetches compare only
    // the length, as comparing 1 MiB byte for byte would add to the time measured.
    const size_t size = line.size();
    const auto t0 = Clock::now();
    for (int i = 0; i < times; ++i) {
        if (!c.request(request, &line, kLineMs) || line.size() != size) {
            *error = "fetch " + std::to_string(i + 1) + " failed or changed size";
            return -1;
        }
    }
    // The whole loop is timed and divided: 20 fetches in 50 ms give 2.5. The count must be above
    // zero.
    return msSince(t0) / times;
}

// The same fetch with the desk's file changed before each one by another
// connection (a no-op update, committed), so that the desk can keep nothing
// and reads and escapes the picture every time; only the fetch is timed.
double fetchChangedPhotos(uint16_t port, const std::string &dbPath, int times, std::string *error)
{
    LineClient c;
    std::string_view line;
    if (!c.connectTo(port, "127.0.0.1", kLineMs, error) || !c.readLine(&line, kLineMs)) {
        if (error->empty())
            *error = "no banner";
        return -1;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, so it is closed here too;
        // closing a null one does nothing.
        sqlite3_close(db);
        *error = "cannot open " + dbPath;
        return -1;
    }
    // The desk has the same file open, so an update that meets its lock waits up to 5 s instead of
    // failing at once.
    sqlite3_busy_timeout(db, 5000);
    const QByteArray ask = proto::encodeRequest("ADOSQL", {{kPhotoQuery}});
    const std::string_view request(ask.constData(), size_t(ask.size()));
    // Unlike fetchPhotos() there is no warm-up here: the first fetch on the connection is timed as
    // well.
    double totalMs = 0;
    for (int i = 0; i < times; ++i) {
        if (!sqliteExec(db, "update Goods set GNAME=GNAME where GID='G0000000001'", error)) {
            sqlite3_close(db);
            return -1;
        }
        const auto t0 = Clock::now();
        if (!c.request(request, &line, kLineMs) || line.substr(0, 4) != "200 " || line.size() < size_t(kPhotoBytes)) {
            *error = "changed-file fetch " + std::to_string(i + 1) + " failed";
            sqlite3_close(db);
            return -1;
        }
        totalMs += msSince(t0);
    }
    sqlite3_close(db);
    return totalMs / times;
}

} // namespace

// The path is made of scenario and run, so run 2 of "photo" lives in photo-2 under the scratch
// directory. What an earlier start left there is removed first, as its rows would alter the
// figures. An empty string means failure.
std::string Scenarios::freshHome(const std::string &name, int run, std::string *error)
{
    const std::string home = m_opt.scratch + "/" + name + "-" + std::to_string(run);
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::create_directories(home, ec);
    fs::copy(m_template + "/Data", home + "/Data", fs::copy_options::recursive, ec);
    if (ec) {
        *error = "cannot copy the prepared home: " + ec.message();
        return {};
    }
    return home;
}

// The prepare step runs after the copy and before the start, so the program meets the changed home
// from its first moment. When a step fails, the reason it left in *error is passed on as it is.
bool Scenarios::startDesk(const std::string &name, int run, DeskProcess &desk, std::string *error,
                          const Prepare &prepare)
{
    const std::string home = freshHome(name, run, error);
    if (home.empty() || (prepare && !prepare(home, error)))
        return false;
    desk.setProgram(m_opt.server, m_opt.wrap);
    return desk.start(home, m_opt.startTimeoutMs, error);
}

// The program itself creates the database, so the tables are its own and only rows are added here.
// The scenarios copy the result and leave the template as it is.
bool Scenarios::prepareTemplate(std::string *error)
{
    m_template = m_opt.scratch + "/template";
    std::error_code ec;
    // Starting from an empty directory makes the program create its database instead of opening
    // one kept from an earlier benchmark.
    fs::remove_all(m_template, ec);
    fs::create_directories(m_template, ec);
    {
        DeskProcess first;
        first.setProgram(m_opt.server); // never wrapped: only the file matters
        if (!first.start(m_template, m_opt.startTimeoutMs, error)) {
            *error = "first start: " + *error + "\n" + first.diagnostics();
            return false;
        }
        // The program has to be down before its file is written below, so that the rows are in
        // place before any desk reads them.
        first.stop();
    }
    const std::string dbPath = m_template + "/Data/BellVoice.db";
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        *error = "cannot open " + dbPath;
        sqlite3_close(db);
        return false;
    }
    // A cafe as it runs: its name and notice set, ordering on. The probe
    // counts the on-line list through the desk's query service, which
    // serves tables other than the catalogue only when the desk allows it.
    bool ok = sqliteExec(db,
                         "insert or replace into SysSet (SSNAME, SSCONTENT) values "
                         "('网吧名称', '星星网吧'), ('最新公告', '今日饮料八折，欢迎光临'), "
                         "('是否启用商品销售', '1'), ('允许客户端查询全部数据', '1')",
                         error);
    // Stays null when the settings could not be written; sqlite3_finalize() accepts that and does
    // nothing.
    sqlite3_stmt *st = nullptr;
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the bytes, so this string
    // must stay alive and unchanged until the statement is finalized.
    const std::string photo = makePhoto();
    if (ok) {
        // The chain stops at the first failing call, so a statement that did not prepare is
        // neither bound nor stepped. An insert returns no rows, hence SQLITE_DONE means success.
        ok = sqlite3_prepare_v2(db,
                                "insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO) "
                                "values ('G0000000001', '饮料', '可乐', 25000, '瓶', 0, ?)",
                                -1, &st, nullptr) == SQLITE_OK
            && sqlite3_bind_blob(st, 1, photo.data(), int(photo.size()), SQLITE_STATIC) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_DONE;
        // The message belongs to the latest call on the connection, so it is fetched before the
        // statement and the connection are closed.
        if (!ok)
            *error = std::string("goods row: ") + sqlite3_errmsg(db);
    }
    // This must come before the close: sqlite3_close() refuses with SQLITE_BUSY while a statement
    // is open, and the connection would remain.
    sqlite3_finalize(st);
    sqlite3_close(db); // the last connection folds the WAL into the file
    return ok;
}

bool Scenarios::memory(int run, MemoryRun *out, std::string *error)
{
    // The on-line list is read from the desk's file, never asked: the desk
    // gets no line but the machines' own.
    DeskProcess desk;
    if (!startDesk("memory", run, desk, error))
        return false;
    const int timeout = m_opt.phaseTimeoutMs;

    // The idle program: one machine has come and gone (so that the pop-up
    // and the log-on paths are loaded as on any desk that has served a
    // customer), then it settles as after every round.
    {
        // The block ends the room's life before the wait for an empty list that follows it.
        MachineRoom warm(desk.port());
        if (logOnWave(desk, warm, {"127.9.0.1"}, "warm", timeout, error) < 0)
            return false;
    }
    // The empty list comes first and the pause second, so the settling time counts from the moment
    // the file shows nobody on line.
    if (!waitOnLineInFile(desk, 0, timeout, error) || !sleepWatching(desk, m_opt.settleSeconds, error))
        return false;
    out->idleKiB = double(desk.residentKiB());
    // KiB times 1024 over a million gives decimal megabytes: 100000 KiB is printed as 102.4 MB.
    std::printf("  [run %d] memory: idle %.1f MB\n", run, out->idleKiB * 1024 / 1e6);
    std::fflush(stdout);

    // Every round the same room: the same names from the same addresses, as
    // a cafe's machines come and go day after day.
    const int n = m_opt.machines;
    const std::vector<std::string> sources = manyAddresses(n, 10);
    // Rounds that a failed run never reaches keep their -1.
    out->goneKiB.assign(size_t(m_opt.memoryRounds), -1);
    for (int k = 0; k < m_opt.memoryRounds; ++k) {
        MachineRoom room(desk.port());
        const double logonMs = logOnWave(desk, room, sources, "pc", timeout, error);
        // A negative time is a failed wave. After a good one the file must also list all n
        // machines, so that memory is not read while log-ons are still being stored.
        if (logonMs < 0 || !waitOnLineInFile(desk, n, timeout, error)
            || !sleepWatching(desk, m_opt.onlineSettleSeconds, error))
            return false;
        // Read and printed in each round, but only the first is kept: later rounds reuse memory
        // that earlier ones made the program take.
        const double onKiB = double(desk.residentKiB());
        if (k == 0)
            out->manyOnKiB = onKiB;
        // The time covers both the closing of the connections and the desk's own work, until its
        // file shows nobody on line.
        const auto t0 = Clock::now();
        room.closeAll();
        if (!waitOnLineInFile(desk, 0, timeout, error))
            return false;
        const double closeMs = msSince(t0);
        if (k == 0) {
            out->logonManyMs = logonMs;
            out->closeManyMs = closeMs;
        }
        // Whether the program is still busy while it settles tells memory
        // still in use (pop-ups still fading, say) from memory kept.
        const double cpu0 = desk.cpuSeconds();
        if (!sleepWatching(desk, m_opt.settleSeconds, error))
            return false;
        // CPU time over the pause as a share of one core: 3 s in a pause of 30 s is 10 %. The
        // floor of 1 keeps the divisor above zero when no pause is set.
        const double settleCpu = (desk.cpuSeconds() - cpu0) / std::max(1, m_opt.settleSeconds) * 100.0;
        out->goneKiB[size_t(k)] = double(desk.residentKiB());
        std::printf("  [run %d] memory: round %d, %d machines from as many addresses: logged on in %.0f ms, "
                    "%.1f MB on line; gone in %.0f ms, %.1f MB after %d s (program CPU meanwhile %.0f %%)\n",
                    run, k + 1, n, logonMs, onKiB * 1024 / 1e6, closeMs, out->goneKiB[size_t(k)] * 1024 / 1e6,
                    m_opt.settleSeconds, settleCpu);
        std::fflush(stdout);
    }
    // The peak covers the program's whole life, with the warm-up and all rounds, and is read while
    // the desk is still there.
    out->peakKiB = double(desk.peakResidentKiB());
    return true;
}

bool Scenarios::cpu(int run, CpuRun *out, std::string *error)
{
    // Declared before the probe and the room, so it is destroyed after them and the clients go
    // first.
    DeskProcess desk;
    LineClient probe;
    if (!startDesk("cpu", run, desk, error) || !openProbe(desk, probe, error))
        return false;

    // Divides by the time really spent, not the time asked for, since a sleep can overrun on a
    // busy machine: 0.5 s of CPU in 20 s is 2.5 %. A negative CPU reading at either end fails the
    // run.
    auto measure = [&](double *percent) {
        const double c0 = desk.cpuSeconds();
        const auto t0 = Clock::now();
        if (!sleepWatching(desk, m_opt.cpuSeconds, error))
            return false;
        const double c1 = desk.cpuSeconds();
        const double wall = msSince(t0) / 1000.0;
        *percent = (c1 - c0) / wall * 100.0;
        return c0 >= 0 && c1 >= 0;
    };
    // Start-up and its first pop-ups over, then nobody on line.
    if (!sleepWatching(desk, m_opt.onlineSettleSeconds, error) || !measure(&out->nonePercent))
        return false;
    // The room has to live through the second measurement, because its machines must stay on line.
    MachineRoom room(desk.port());
    // The order matters: all logged on, all listed, the pause, then the measurement. Measuring
    // sooner would count log-on work as idle load.
    if (logOnWave(desk, room, manyAddresses(m_opt.idleMachines, 13), "pc", m_opt.phaseTimeoutMs, error) < 0
        || !waitOnLine(desk, probe, m_opt.idleMachines, m_opt.phaseTimeoutMs, error)
        // Their pop-ups have faded and closed.
        || !sleepWatching(desk, m_opt.onlineSettleSeconds, error) || !measure(&out->idlePercent))
        return false;
    std::printf("  [run %d] cpu: %.2f %% with none, %.2f %% with %d idle machines\n", run, out->nonePercent,
                out->idlePercent, m_opt.idleMachines);
    std::fflush(stdout);
    return true;
}

bool Scenarios::photo(int run, PhotoRun *out, std::string *error)
{
    const QByteArray ask = proto::encodeRequest("ADOSQL", {{kPhotoQuery}});
    const std::string_view request(ask.constData(), size_t(ask.size()));
    DeskProcess desk;
    if (!startDesk("photo", run, desk, error))
        return false;
    std::string record;
    // This goes first because it also fills record, the reply that the bare server gives later.
    out->sqlMs = fetchPhotos(desk.port(), m_opt.photoFetches, &record, error);
    // Each further measurement runs only if the ones before it succeeded. A skipped one keeps its
    // -1, so the single check below catches a failure at any stage.
    if (out->sqlMs >= 0)
        out->plainMs = plainFetches(desk.port(), request, m_opt.photoFetches, error);
    // Last of the three, since its updates change the file that the other two want left alone.
    if (out->sqlMs >= 0 && out->plainMs >= 0)
        out->changedMs = fetchChangedPhotos(desk.port(), desk.home() + "/Data/BellVoice.db", m_opt.photoFetches, error);
    if (out->sqlMs < 0 || out->plainMs < 0 || out->changedMs < 0) {
        *error = "through ADOSQL: " + *error + "\n" + desk.diagnostics();
        return false;
    }
    desk.stop(); // the baseline runs alone
    out->replyBytes = double(record.size());
    BareReplyServer bare(record);
    if (!bare.start(error))
        return false;
    // Filled and then dropped; a separate string leaves the record being served untouched.
    std::string again;
    out->bareMs = fetchPhotos(bare.port(), m_opt.photoFetches, &again, error);
    if (out->bareMs >= 0)
        out->barePlainMs = plainFetches(bare.port(), request, m_opt.photoFetches, error);
    if (out->bareMs < 0 || out->barePlainMs < 0) {
        *error = "bare server: " + *error;
        return false;
    }
    std::printf("  [run %d] photo: the benchmark's client %.2f ms through ADOSQL, %.2f ms bare; a plain client "
                "%.2f ms through ADOSQL, %.2f ms bare; the file changed before each fetch %.2f ms (%.0f reply bytes)\n",
                run, out->sqlMs, out->bareMs, out->plainMs, out->barePlainMs, out->changedMs, out->replyBytes);
    std::fflush(stdout);
    return true;
}

bool Scenarios::storm(int run, StormRun *out, std::string *error)
{
    {
        DeskProcess desk;
        if (!startDesk("storm", run, desk, error))
            return false;
        MachineRoom room(desk.port());
        out->stormMs = logOnWave(desk, room, manyAddresses(m_opt.storm, 14), "pc", m_opt.phaseTimeoutMs, error);
        if (out->stormMs < 0)
            return false;
    }
    // One commit for each machine of the wave, run after the block above has ended the desk and
    // the room, so that they do not compete for the disk.
    out->commitsMs = bareCommits(m_opt.scratch + "/bare-storm.db", m_opt.storm, error);
    if (out->commitsMs < 0)
        return false;
    std::printf("  [run %d] storm: %.0f ms for %d machines, %d bare commits %.0f ms\n", run, out->stormMs,
                m_opt.storm, m_opt.storm, out->commitsMs);
    std::fflush(stdout);
    return true;
}

bool Scenarios::phone(int run, PhoneRun *out, std::string *error)
{
    using bv::server::phone::PhoneSessions;
    // Chosen before the desk starts, because the prepare step writes it into the home.
    const uint16_t phonePort = freePort();
    if (phonePort == 0) {
        *error = "no free port for the phone page";
        return false;
    }
    DeskProcess desk;
    LineClient customer;
    // Capturing by reference is enough, as startDesk() calls this before it returns.
    const Prepare prepare = [&](const std::string &home, std::string *why) {
        return PhonePage::switchOn(home, phonePort, kStaffName, kRightPin, why);
    };
    if (!startDesk("phone", run, desk, error, prepare) || !openProbe(desk, customer, error)
        || !PhonePage::waitServing(desk, phonePort, m_opt.startTimeoutMs, error)
        // Start-up and its first pop-ups over.
        || !sleepWatching(desk, m_opt.onlineSettleSeconds, error))
        return false;

    // The goods list of a category, as the client asks for it (GBK).
    const QByteArray ask = proto::encodeRequest(
        "ADOSQL", {{proto::toGbk(QStringLiteral("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where "
                                                "GHIDE=FALSE AND GTYPE=\"饮料\""))}});
    const std::string_view request(ask.constData(), size_t(ask.size()));
    std::string_view first;
    if (!customer.request(request, &first, kLineMs)) {
        *error = "no answer to the goods query\n" + desk.diagnostics();
        return false;
    }
    // An own copy, because first is only a view and the same client goes on to receive many more
    // replies.
    const std::string expected(first);
    const QByteArray article = proto::toGbk(QStringLiteral("可乐"));
    // Looking for the article's name keeps an empty list or a refusal from being timed: either
    // could come back quickly and identical each time.
    if (expected.compare(0, 4, "200 ") != 0 || expected.find(article.constData()) == std::string::npos) {
        *error = "the goods query did not list the article: " + expected.substr(0, 120);
        return false;
    }

    // One phase: the customer's queries for floodSeconds while the flood
    // (if any) runs; the desk's CPU over the same time, and how long its
    // thread waited for a core.
    auto phase = [&](const char *what, LoginFlood *flood, Spread *spread, double *cpu, double *queuedMs) {
        // The flood is started before the counters are read, which keeps the work of starting it
        // out of the figures. A null flood is the quiet phase.
        if (flood && !flood->start(error))
            return false;
        // Both counters run on over the desk's life, so a phase is the difference of two readings:
        // CPU going from 12 s to 17 s within 20 s is 25 %.
        const double c0 = desk.cpuSeconds();
        const double q0 = desk.mainThreadQueuedMs();
        const auto t0 = Clock::now();
        RoundTrips trips;
        const bool ok = trips.sample(customer, request, expected, m_opt.floodSeconds * 1000, m_opt.customerPaceMs,
                                     error);
        *cpu = (desk.cpuSeconds() - c0) / (msSince(t0) / 1000.0) * 100.0;
        *queuedMs = desk.mainThreadQueuedMs() - q0;
        // Stopped whether or not the sampling succeeded, and before its failures and statuses are
        // looked at, so it does not run on into the next phase.
        if (flood)
            flood->stop(kLineMs);
        if (!ok) {
            *error = std::string(what) + ": the goods query: " + *error;
            if (!desk.running())
                *error += "; the desk ended\n" + desk.diagnostics();
            return false;
        }
        *spread = {trips.percentile(50), trips.percentile(95), trips.maxMs(), trips.count()};
        if (flood && flood->failures() > 0) {
            *error = std::string(what) + ": " + std::to_string(flood->failures())
                + " log-ins failed, first: " + flood->firstFailure();
            return false;
        }
        return true;
    };
    // Fails on the first status outside the list. A 429 in the phase of the right PIN, for
    // example, would mean that refusals had been timed in place of accepted log-ins.
    auto onlyStatuses = [&](const char *what, const LoginFlood &flood, std::initializer_list<int> allowed) {
        for (const auto &[status, n] : flood.statuses())
            if (std::find(allowed.begin(), allowed.end(), status) == allowed.end()) {
                *error = std::string(what) + ": " + std::to_string(n) + " log-ins answered " + std::to_string(status);
                return false;
            }
        return true;
    };

    if (!phase("quiet", nullptr, &out->quiet, &out->quietCpu, &out->quietQueuedMs))
        return false;

    // Every log-in derives the key on a web thread of the desk.
    LoginFlood right(phonePort, m_opt.floodConnections, {}, [](long) { return std::string(kRightPin); });
    if (!phase("the right PIN", &right, &out->rightPin, &out->rightCpu, &out->rightQueuedMs) || !onlyStatuses("the right PIN", right, {303}))
        return false;
    out->signedIn = right.answered(303);
    out->rightSeconds = right.seconds();
    // The flood's own CPU shows whether the load generator was the limit: near 100 % of a core it
    // could hardly have sent more. The floor of 0.001 s avoids a division by zero.
    out->rightFloodCpu = right.cpuSeconds() / std::max(0.001, right.seconds()) * 100.0;

    // A guesser taking a new loopback address for every try: after ten
    // checks the desk refuses every log-in at once until the minute is over.
    std::vector<std::string> sources;
    for (int x = 2; x <= 254; ++x)
        sources.push_back("127.0.0." + std::to_string(x));
    LoginFlood wrong(phonePort, m_opt.floodConnections, sources, [](long n) {
        char pin[16];
        // Try 42 gives 000042, and so does try 1000042, as the remainder keeps the text to six
        // digits. It can therefore never equal the right PIN of eight.
        std::snprintf(pin, sizeof pin, "%06ld", n % 1000000);
        return std::string(pin);
    });
    // Here 401 is a PIN checked and found wrong and 429 a refusal without a check; a 303 would
    // mean that a wrong PIN got in, and fails the run.
    if (!phase("wrong PINs", &wrong, &out->wrongPins, &out->wrongCpu, &out->wrongQueuedMs)
        || !onlyStatuses("wrong PINs", wrong, {401, 429}))
        return false;
    out->checked = wrong.answered(401);
    out->refused = wrong.answered(429);
    out->wrongSeconds = wrong.seconds();
    out->wrongFloodCpu = wrong.cpuSeconds() / std::max(0.001, wrong.seconds()) * 100.0;

    std::printf("  [run %d] phone: goods query p50 / p95 / max: quiet %.1f / %.1f / %.1f ms (%d queries, desk CPU "
                "%.0f %%, desk thread queued %.0f ms); right PIN %.1f / %.1f / %.1f ms (%d; %ld signed in, %.1f a "
                "second, desk CPU %.0f %%, desk thread queued %.0f ms, flood %.0f %%); wrong PINs %.1f / %.1f / "
                "%.1f ms (%d; %ld checked (401), %ld refused (429) in %.1f s, desk CPU %.0f %%, desk thread "
                "queued %.0f ms, flood %.0f %%)\n",
                run, out->quiet.p50, out->quiet.p95, out->quiet.max, out->quiet.count, out->quietCpu,
                out->quietQueuedMs, out->rightPin.p50, out->rightPin.p95, out->rightPin.max, out->rightPin.count,
                out->signedIn, double(out->signedIn) / std::max(0.001, out->rightSeconds), out->rightCpu,
                out->rightQueuedMs, out->rightFloodCpu, out->wrongPins.p50, out->wrongPins.p95, out->wrongPins.max,
                out->wrongPins.count, out->checked, out->refused, out->wrongSeconds, out->wrongCpu,
                out->wrongQueuedMs, out->wrongFloodCpu);
    std::fflush(stdout);

    // A part of a window counts as a whole one: a flood lasting 1.2 windows allows twice
    // kDeskMaxFailures. Even the shortest flood is given one window.
    const long windows = std::max(1L, long(std::ceil(out->wrongSeconds * 1000.0 / PhoneSessions::kDeskWindowMs)));
    const long allowed = windows * PhoneSessions::kDeskMaxFailures;
    // Besides keeping to the limit, each kind of answer must have occurred: without a single
    // refusal the phase would not have timed a desk that refuses. The figures are printed before
    // this check, so a run that fails here still shows them.
    if (out->signedIn <= 0 || out->checked <= 0 || out->refused <= 0 || out->checked > allowed) {
        *error = "log-ins: " + std::to_string(out->signedIn) + " right PINs signed in, "
            + std::to_string(out->checked) + " wrong ones checked (at most " + std::to_string(allowed) + "), "
            + std::to_string(out->refused) + " refused";
        return false;
    }
    return true;
}

} // namespace bench
