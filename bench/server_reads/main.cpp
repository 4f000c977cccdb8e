// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The read procedures at the server: what one store reader runs for a call (handleReadCall: the caller's
// rights, the procedure, inside one read transaction), with no network and no hand-off in between. First each
// procedure alone on one reader, against the same calls made the way the server made them before (every
// statement its own read transaction), rounds interleaved; then the reads of the registration mix on as many
// readers as the server runs, beside sessions saving back to back.
//
// bench_server_reads [--patients N] [--db FILE] [--calls N] [--readers N] [--savers N] [--seconds S] [--cold N]
//                    [--rate CALLS_PER_S]
#include "server/config.h"
#include "server/database.h"
#include "server/reg_commit.h"
#include "server/reg_dictionary.h"
#include "server/registration.h"
#include "server/seed.h"
#include "server/signon.h"
#include "xwb/cipher.h"
#include "xwb/message.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Defaults for a run without flags. The reader count comes from the server's own configuration, so
// a plain run loads as many readers as the server starts. Zero in `cold` skips the browse searches
// and zero in `seconds` skips the run under load.
struct Options {
    std::int64_t patients = 20000;
    std::string db;
    int calls = 2000;
    int readers = server::Config {}.readerThreads;
    int savers = 50;
    double seconds = 10;
    int cold = 200; // cold searches, each for another name
    double rate = 10000; // calls per second offered under load, as the open-loop mix
};

xwb::Param literal(std::string value)
{
    xwb::Param param;
    param.value = std::move(value);
    return param;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Patient {
    std::int64_t id = 0;
    std::string name;
};

// Draws ids between 1 and the row count and keeps those that exist, so it relies on ids being
// fairly dense from 1. Gaps cost a try; after ten tries per wanted patient it returns what it has,
// which may be fewer than `n` or none. The same patient can come up twice. The fixed seed makes
// runs on one database pick the same patients.
std::vector<Patient> samplePatients(server::Database& db, std::size_t n)
{
    const std::int64_t count = db.db().execAndGet("SELECT COUNT(*) FROM patients").getInt64();
    std::mt19937_64 random(7);
    // The upper bound is held at 1 or more because the distribution requires its low end not to
    // exceed its high end, which an empty table would break.
    std::uniform_int_distribution<std::int64_t> pick(1, std::max<std::int64_t>(1, count));
    SQLite::Statement query(db.db(), "SELECT id, name FROM patients WHERE id = ?");
    std::vector<Patient> out;
    for (std::size_t tries = 0; out.size() < n && tries < n * 10; ++tries) {
        query.bind(1, pick(random));
        if (query.executeStep())
            out.push_back({ query.getColumn(0).getInt64(), query.getColumn(1).getString() });
        // SQLite refuses a new binding on a statement that has been stepped and not reset, so this
        // must come before the next draw.
        query.reset();
    }
    return out;
}

// Takes the enabled non-manager with the lowest duz, so repeated runs measure with the same user.
// With no such user it returns the default UserInfo, which main recognises by a duz of 0.
server::UserInfo clerk(server::Database& db)
{
    SQLite::Statement query(db.db(),
        "SELECT duz, name, manager, IFNULL(default_form, '') FROM users WHERE manager = 0 AND disabled = 0 "
        "ORDER BY duz LIMIT 1");
    server::UserInfo user;
    if (query.executeStep())
        user = { query.getColumn(0).getInt64(), query.getColumn(1).getString(), query.getColumn(2).getInt(),
            query.getColumn(3).getString() };
    return user;
}

/// A connection as the server's store threads open one: its writes go through the one writer.
server::DatabaseOptions storeOptions(server::CommitQueue& writer)
{
    server::DatabaseOptions o;
    // Only a pointer is kept here, so the queue has to outlive each connection opened with these
    // options. main owns it and the three measuring functions close their connections before they
    // return.
    o.writer = &writer;
    return o;
}

/// A store reader's side of one signed-on session.
struct Reader {
    // Members are built in the order they are declared, and `site` is loaded from `db` and
    // `config`, so these two must stay above it.
    server::Database db;
    server::Config config;
    server::SiteSettings site;
    server::SessionState state;
    server::SignonShared signon { 1 };
    Reader(const std::string& path, const server::UserInfo& user, server::CommitQueue& writer)
        : db(path, storeOptions(writer))
        , site(server::loadSiteSettings(db, config))
    {
        // The session is filled in by hand as signed on, in the registration context, so no
        // sign-on call has to run before the measured ones.
        state.peerAddress = "127.0.0.1";
        state.signedOn = true;
        state.user = user;
        state.context = server::kRegistrationContext;
    }
    // The context is built anew for each call, but the state in it belongs to the Reader, so what
    // one call leaves in the session is there for the next. `oneTransaction` picks the path: true
    // for the single read transaction, false for the earlier way that serves as the baseline.
    server::CallOutcome call(const xwb::Request& request, bool oneTransaction)
    {
        server::CallContext context { db, config, site, xwb::Cipher::standard(), state, signon };
        return oneTransaction ? server::handleReadCall(context, request) : server::handleCall(context, request);
    }
};

xwb::Request request(const std::string& name, std::vector<xwb::Param> params)
{
    xwb::Request r;
    r.name = name;
    r.params = std::move(params);
    return r;
}

// Counts a call as refused when its frame does not decode completely or when the reply carries
// security text. Nothing else in the reply is looked at.
bool refused(const server::CallOutcome& outcome)
{
    xwb::Reply reply;
    return xwb::decodeReply(outcome.frame, reply).status != xwb::DecodeStatus::Complete || !reply.security.empty();
}

struct Figures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

// Takes its own copy because it sorts. The percentiles are picked by index without interpolation:
// of 1000 samples, p50 is the one at index 500, p99 the one at 990 and max the one at 999. No
// samples give all zeros.
Figures figures(std::vector<double> us)
{
    Figures f;
    if (us.empty())
        return f;
    std::sort(us.begin(), us.end());
    f.p50 = us[us.size() / 2];
    f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    f.max = us.back();
    return f;
}

/// The calls of one procedure, `n` of them, each for another patient where it takes one.
std::vector<xwb::Request> callsOf(
    const std::string& procedure, const std::vector<Patient>& patients, const server::Dictionary& dictionary, int n)
{
    std::string multiple;
    // Keeps the reference of the first top-level multiple in the dictionary; the emptiness test
    // stops later ones from replacing it. The MF and GPDM calls below both use it.
    for (const server::FieldDef& field : dictionary.fields)
        if (field.kind == server::FieldKind::Multiple && field.topLevel() && multiple.empty())
            multiple = field.ref();
    std::vector<xwb::Request> out;
    for (int i = 0; i < n; ++i) {
        // Patients are reused from the start once the list runs out. The list must not be empty,
        // since the remainder would then divide by zero; main stops before any measurement in that
        // case.
        const Patient& p = patients[static_cast<std::size_t>(i) % patients.size()];
        const std::string key = std::to_string(p.id);
        // The two ALIST names are labels of this benchmark, and both go out as QZ REG ALIST with
        // different parameters. The name prefix runs through the comma and one letter more: for
        // "SMITH,JOHN" the comma is at 5, so 7 characters give "SMITH,J". A name without a comma
        // gives its first letter, because npos + 2 wraps to 1. A procedure not listed here adds no
        // calls.
        if (procedure == "QZ REG MAIN" || procedure == "QZ REG MISC")
            out.push_back(request(procedure, {}));
        else if (procedure == "QZ REG NEW PT")
            out.push_back(request(procedure, { literal(key + "^ADMISSION") }));
        else if (procedure == "QZ REG GPD")
            out.push_back(request(procedure, { literal("ADMISSION^" + key + "^" + p.name) }));
        else if (procedure == "QZ REG ALIST, name prefix")
            out.push_back(request(
                "QZ REG ALIST", { literal(""), literal("2:^" + p.name.substr(0, p.name.find(',') + 2) + "^^") }));
        else if (procedure == "QZ REG ALIST, initial letter")
            out.push_back(request("QZ REG ALIST", { literal(std::string(1, p.name[0])), literal("") }));
        else if (procedure == "QZ REG ZIP")
            out.push_back(request(procedure, { literal(i % 2 ? "78701" : "10001") }));
        else if (procedure == "QZ REG PF")
            out.push_back(request(procedure, { literal("DIC(5,") }));
        else if (procedure == "QZ REG MF")
            out.push_back(request(procedure, { literal(multiple) }));
        else if (procedure == "QZ REG GPDM")
            out.push_back(request(procedure, { literal("^" + multiple + "^" + key) }));
    }
    return out;
}

void alone(const std::string& path, server::CommitQueue& writer, const server::UserInfo& user,
    const std::vector<Patient>& patients, int calls)
{
    Reader reader(path, user, writer);
    const server::Dictionary& dictionary = reader.db.dictionary();
    // Sent once through the same reader and left out of the timings, so the session state it
    // leaves is in place before the first measured call.
    reader.call(request("QZ REG NEW PT", { literal("^ADMISSION") }), true); // the form's fields, as a clerk has
    std::printf(
        "\nEach read procedure alone, %d calls each way, one reader (at handleReadCall, microseconds):\n", calls / 2);
    std::printf(
        "  %-30s %8s %8s %8s   %8s %8s   %s\n", "procedure", "p50", "p99", "max", "p50 old", "p99 old", "p50 old/new");
    for (const char* procedure : { "QZ REG MAIN", "QZ REG NEW PT", "QZ REG GPD", "QZ REG ALIST, name prefix",
             "QZ REG ALIST, initial letter", "QZ REG ZIP", "QZ REG PF", "QZ REG MF", "QZ REG GPDM", "QZ REG MISC" }) {
        // One list serves both ways: the first half goes through the single transaction, the
        // second half through the old path. An odd last call is not used.
        const std::vector<xwb::Request> list = callsOf(procedure, patients, dictionary, calls);
        std::vector<double> now;
        std::vector<double> old;
        long failures = 0;
        // Interleaved rounds of 100, each way on calls of its own and first in every other round, so both see
        // the same machine and neither only pages the other has just read.
        const std::size_t half = list.size() / 2;
        for (std::size_t from = 0, round = 0; from < half; from += 100, ++round) {
            // Even rounds run the new way first, odd rounds the old way. With 2000 calls, half is
            // 1000: round 0 sends calls 0 to 99 the new way and then 1000 to 1099 the old way, and
            // round 1 sends 1100 to 1199 the old way before 100 to 199 the new.
            for (const bool one : round % 2 ? std::vector<bool> { false, true } : std::vector<bool> { true, false }) {
                for (std::size_t i = from; i < std::min(half, from + 100); ++i) {
                    // The clock covers the call alone; decoding the reply to look for a refusal
                    // comes after the time is taken.
                    const auto start = Clock::now();
                    const server::CallOutcome outcome = reader.call(list[one ? i : half + i], one);
                    (one ? now : old).push_back(micros(Clock::now() - start));
                    failures += refused(outcome) ? 1 : 0;
                }
            }
        }
        const Figures n = figures(now);
        const Figures o = figures(old);
        // The last column is the old median over the new, so above 1 means the single transaction
        // is faster: 30 us against 20 us prints 1.50. Refusals from both ways are added together
        // and only flagged, while their times stay in the figures.
        std::printf("  %-30s %8.1f %8.1f %8.1f   %8.1f %8.1f   %.2f%s\n", procedure, n.p50, n.p99, n.max, o.p50, o.p99,
            o.p50 / n.p50, failures ? "  (refusals!)" : "");
    }
}

/// Drops the file's pages from the operating system's cache (only this file's), as after a restart.
bool evict(const std::string& path)
{
    bool ok = true;
    // The write-ahead log is dropped too, as recent pages may be read from it rather than from the
    // main file. A file that cannot be opened is passed over without counting as a failure, since
    // the log need not exist.
    for (const char* suffix : { "", "-wal" }) {
        const int fd = ::open((path + suffix).c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        // A length of 0 means to the end of the file. posix_fadvise returns its error number
        // directly, so 0 is success. The call stands left of `&& ok` so that it still runs for the
        // second file after a failure on the first.
        ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && ok;
        ::close(fd);
    }
    return ok;
}

/// The two browse searches cold (a fresh connection on a file just dropped from memory, each name once) and
/// warm (the same names again and again).
void searches(const std::string& path, server::CommitQueue& writer, const server::UserInfo& user,
    const std::vector<Patient>& patients, int cold)
{
    std::printf("\nQZ REG ALIST (at handleReadCall, milliseconds):\n");
    std::printf("  %-30s %8s %8s %8s   %s\n", "search", "p50", "p99", "max", "rows avg");
    for (const char* mode : { "QZ REG ALIST, name prefix", "QZ REG ALIST, initial letter" }) {
        for (const bool warm : { false, true }) {
            // The eviction comes before the Reader opens. SQLite keeps a page cache per
            // connection, so a connection opened earlier could still answer from its own memory.
            if (!warm && !evict(path))
                std::printf("  (the file could not be dropped from the page cache)\n");
            Reader reader(path, user, writer);
            const std::vector<xwb::Request> list
                = callsOf(mode, patients, reader.db.dictionary(), warm ? 2000 : std::min<int>(cold, 2000));
            std::vector<double> ms;
            std::size_t rows = 0;
            // Warm runs twice over its list, cold once, because a second cold pass would find the
            // pages already read.
            for (int pass = 0; pass < (warm ? 2 : 1); ++pass) {
                for (std::size_t i = 0; i < list.size(); ++i) {
                    // Warm: the first pass only fills the cache; the second, over the same names, counts.
                    const xwb::Request& call = list[warm ? i % 200 : i];
                    const auto start = Clock::now();
                    const server::CallOutcome outcome = reader.call(call, true);
                    // The skip comes after the call, so the first pass does the full work and only
                    // its time and rows are thrown away.
                    if (warm && pass == 0)
                        continue;
                    ms.push_back(micros(Clock::now() - start) / 1000);
                    xwb::Reply reply;
                    // Rows are counted as reply lines, outside the timed part. A reply that does
                    // not decode adds no rows but still counts as a call in the average.
                    if (xwb::decodeReply(outcome.frame, reply).status == xwb::DecodeStatus::Complete)
                        rows += xwb::splitLines(reply.data).size();
                }
            }
            const Figures f = figures(ms);
            std::printf("  %-30s %8.2f %8.2f %8.2f   %.0f  (%s, %zu calls)\n", mode, f.p50, f.p99, f.max,
                static_cast<double>(rows) / static_cast<double>(std::max<std::size_t>(1, ms.size())),
                warm ? "warm" : "cold", ms.size());
        }
    }
}

// Calls at `perSecond` from this thread, on a fixed schedule (open loop): a late call does not push back
// the next one, so the figure is the store's, not a queue the driver made.
template <typename Call> void paced(double perSecond, const std::atomic<bool>& stop, Call call)
{
    // The rate must be above zero. At 200 calls per second the interval is 5 ms.
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / perSecond));
    auto next = Clock::now();
    // Relaxed order is enough because the flag carries no data; results are read only after the
    // threads are joined. The flag is checked before the sleep, so one more call can still run
    // after it is set.
    while (!stop.load(std::memory_order_relaxed)) {
        // The next due time is counted from the last due time, not from now. After a slow call the
        // due time may have passed, the sleep returns at once and the thread catches up.
        next += interval;
        std::this_thread::sleep_until(next);
        call();
    }
}

void underLoad(const std::string& path, server::CommitQueue& writer, const server::UserInfo& user,
    const std::vector<Patient>& patients, const Options& options)
{
    std::atomic<bool> stop { false };
    std::atomic<long> saves { 0 };
    std::atomic<long> failures { 0 };
    // Each reader appends to a vector of its own, so recording a time needs no lock. The outer
    // vector gets its full size before the threads start and is not resized, which keeps their
    // references valid.
    std::vector<std::vector<double>> perReader(static_cast<std::size_t>(options.readers));
    std::vector<std::thread> threads;
    // The mix's shares of the offered calls: 80 % reads, 20 % saves (each save after loading its patient).
    const double readRate = options.rate * 0.8 / options.readers;
    // At the defaults, 10000 * 0.2 / 50 gives each saver 40 saves a second. Without savers the
    // rate is 0 to avoid the division, and no thread uses it.
    const double saveRate = options.savers > 0 ? options.rate * 0.2 / options.savers : 0;
    threads.reserve(options.savers);
    for (int s = 0; s < options.savers; ++s) {
        // The index is captured by value because the loop goes on changing it. Everything else is
        // captured by reference and stays alive because the threads are joined before this
        // function returns.
        threads.emplace_back([&, s] {
            server::Database db(path, storeOptions(writer));
            // One session per saver, kept across its calls, so each save runs in the session that
            // has just loaded its patient. Savers call runRegistration directly and need no
            // Reader.
            server::RegSession session;
            std::mt19937 random(static_cast<unsigned>(1000 + s));
            long n = 0;
            paced(saveRate, stop, [&] {
                const Patient& p = patients[random() % patients.size()];
                const std::string key = std::to_string(p.id);
                server::runRegistration(db, user, session, "QZ REG NEW PT", { literal(key + "^ADMISSION") });
                xwb::Param list;
                list.type = xwb::ParamType::List;
                // The house number goes 101, 102 and so on up to 999, then back to 100, so
                // successive saves of one thread carry different values.
                list.mult = { { "1",
                    "STREET ADDRESS [LINE 1]^.111^" + std::to_string(100 + ++n % 900) + " MAIN ST^" + key } };
                // Only an answer starting with "Saved for" counts as a save. Other results just
                // lower the printed saves per second; the refused count covers reads alone.
                const server::ProcResult result = server::runRegistration(db, user, session, "QZ REG SAVE", { list });
                if (result.kind == server::ProcResult::Kind::Array && !result.lines.empty()
                    && result.lines[0].rfind("Saved for", 0) == 0)
                    saves.fetch_add(1, std::memory_order_relaxed);
            });
        });
    }
    for (int r = 0; r < options.readers; ++r) {
        threads.emplace_back([&, r] {
            Reader reader(path, user, writer);
            const server::Dictionary& dictionary = reader.db.dictionary();
            reader.call(request("QZ REG NEW PT", { literal("^ADMISSION") }), true);
            // The reads of the mix in its proportions: 20 name prefix, 20 letter, 30 GPD, 10 ZIP.
            std::vector<xwb::Request> mix;
            // The weights give 100, 100, 150 and 50 calls, a list of 400. Every reader builds the
            // same list from the start of the patient sample.
            for (const auto& [procedure, weight] :
                { std::pair { "QZ REG ALIST, name prefix", 2 }, std::pair { "QZ REG ALIST, initial letter", 2 },
                    std::pair { "QZ REG GPD", 3 }, std::pair { "QZ REG ZIP", 1 } })
                for (auto& call : callsOf(procedure, patients, dictionary, 50 * weight))
                    mix.push_back(std::move(call));
            // Seeding with the reader's number gives each its own order, repeatable from run to
            // run, so the readers do not step through the same calls together.
            std::mt19937 random(static_cast<unsigned>(r));
            std::shuffle(mix.begin(), mix.end(), random);
            auto& times = perReader[static_cast<std::size_t>(r)];
            std::size_t i = 0;
            paced(readRate, stop, [&] {
                // Timing starts when the call starts, not when it was due, so waiting behind an
                // earlier slow call is not in the figure. It shows instead as a rate below the one
                // offered.
                const auto start = Clock::now();
                const server::CallOutcome outcome = reader.call(mix[i++ % mix.size()], true);
                times.push_back(micros(Clock::now() - start));
                if (refused(outcome))
                    failures.fetch_add(1, std::memory_order_relaxed);
            });
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    // The flag has to be set before the joins, as the threads loop until they see it. The merge
    // below must wait for the joins, because until then the readers are still appending.
    stop = true;
    for (auto& thread : threads)
        thread.join();
    std::vector<double> all;
    for (auto& times : perReader)
        all.insert(all.end(), times.begin(), times.end());
    const Figures f = figures(all);
    std::printf("\nThe mix's reads on %d readers beside %d sessions saving, %.0f calls/s offered, %.0f s (at "
                "handleReadCall):\n",
        options.readers, options.savers, options.rate, options.seconds);
    // At the default rate, readers and savers that keep up show about 8000 reads and 2000 saves
    // per second; lower numbers mean the schedule was missed.
    std::printf("  %zu reads (%.0f/s), p50 %.1f us, p99 %.1f us, max %.1f us, %ld refused; %.0f saves/s\n", all.size(),
        static_cast<double>(all.size()) / options.seconds, f.p50, f.p99, f.max, failures.load(),
        static_cast<double>(saves.load()) / options.seconds);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // Arguments are read in pairs: an unknown flag is skipped with its value, and a last flag
    // without a value is ignored. Text that is not a number parses as 0, which the lower limits
    // then raise where there is one, so a bad --calls becomes 100.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--patients")
            options.patients = std::atoll(value.c_str());
        else if (flag == "--db")
            options.db = value;
        else if (flag == "--calls")
            options.calls = std::max(100, std::atoi(value.c_str()));
        else if (flag == "--readers")
            options.readers = std::max(1, std::atoi(value.c_str()));
        else if (flag == "--savers")
            options.savers = std::max(0, std::atoi(value.c_str()));
        else if (flag == "--seconds")
            options.seconds = std::atof(value.c_str());
        else if (flag == "--rate")
            options.rate = std::max(1.0, std::atof(value.c_str()));
        else if (flag == "--cold")
            options.cold = std::max(0, std::atoi(value.c_str()));
    }
    server::configureSqliteForServer();
    // Only a database made under a temporary name is deleted at the end. One given with --db is
    // kept, and the run under load writes new street addresses into it.
    const bool own = options.db.empty();
    if (own)
        options.db
            = (std::filesystem::temp_directory_path() / ("bench-reads-" + std::to_string(::getpid()) + ".db")).string();
    try {
        // A --db path that does not exist yet is filled with demo patients as well. For an
        // existing file --patients has no effect.
        if (own || !std::filesystem::exists(options.db)) {
            server::InitOptions init;
            init.demo = true;
            init.demoPatients = options.patients;
            init.cheapHashes = true;
            const auto start = Clock::now();
            server::initDatabase(options.db, init);
            std::printf("init --demo with %lld patients: %.1f s\n", static_cast<long long>(options.patients),
                micros(Clock::now() - start) / 1e6);
        }
        std::vector<Patient> patients;
        server::UserInfo user;
        {
            // This connection serves only for picking the patients and the user, and the block
            // closes it before the writer is created.
            server::Database db(options.db);
            patients = samplePatients(db, 2000);
            user = clerk(db);
        }
        if (patients.empty() || user.duz == 0) {
            std::fprintf(stderr, "bench_server_reads: the database has no patients or no clerk\n");
            return 1;
        }
        // The server's one writer, with the durability the file asks for.
        server::CommitQueue writer(options.db, server::Database(options.db).durability());
        // The single-reader measurements come before the load, so they see the database before the
        // savers change it.
        alone(options.db, writer, user, patients, options.calls);
        if (options.cold > 0)
            searches(options.db, writer, user, patients, options.cold);
        if (options.seconds > 0)
            underLoad(options.db, writer, user, patients, options);
        // By now underLoad has joined its threads, so no saver is left to hand work to the queue.
        writer.shutdown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_server_reads: %s\n", error.what());
        return 1;
    }
    // The writer went out of scope with the try block, so its connection is gone before the files
    // are removed. Removing a side file that does not exist is not an error.
    if (own)
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove(options.db + suffix);
    return 0;
}
