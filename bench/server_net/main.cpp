// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Loopback load driver for a `zelregd` binary given on the command line, so that two builds (today's and
// an older one) can be measured side by side in one run. Every scenario is bounded in time and count.
#include "xwb/cipher.h"
#include "xwb/message.h"

#include <arpa/inet.h>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    std::vector<std::string> servers; // zelregd binaries; each scenario runs against each in turn
    std::string scenario = "all";
    int sessions = 500;
    double seconds = 30;
    long patients = 20000;
    int nofile = 1024; // soft open-files limit the servers start with (systemd's default)
    std::string db; // an existing database, used in place by every binary in turn (older ones first)
    std::string codes; // its clerk's "access;verify"
    double rate = 10000; // calls per second offered in all by the open-loop mix
};

std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

struct Codes {
    std::string access;
    std::string verify;
};

// `zelregd init --demo` prints the demo codes; the clerk's are the ones used.
Codes makeDatabase(const std::string& zelregd, const std::string& path, long patients)
{
    const std::string out = run(zelregd + " init --db " + path + " --demo --cheap-hashes --demo-patients "
        + std::to_string(patients) + " 2>&1");
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("demo clerk", 0) != 0)
            continue;
        const auto a = line.find("access code ");
        const auto v = line.find(", verify code ");
        if (a == std::string::npos || v == std::string::npos)
            continue;
        return { line.substr(a + 12, v - a - 12), line.substr(v + 14) };
    }
    throw std::runtime_error("zelregd init gave no demo clerk:\n" + out);
}

// One `zelregd serve` child on a free loopback port.
class Server {
public:
    Server(const std::string& binary, const std::string& db, int nofile, const std::vector<std::string>& extra = {})
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        mPid = fork();
        if (mPid == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            close(out[0]);
            rlimit limit {};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(nofile), limit.rlim_max);
            setrlimit(RLIMIT_NOFILE, &limit);
            std::vector<std::string> args = { binary, "serve", "--db", db, "--port", "0" };
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            argv.reserve(args.size());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            text += c;
        close(out[0]);
        const auto colon = text.rfind(':');
        if (text.find("listening on") == std::string::npos || colon == std::string::npos)
            throw std::runtime_error(binary + " did not start: " + text);
        mPort = static_cast<unsigned short>(std::stoi(text.substr(colon + 1)));
    }
    ~Server()
    {
        kill(mPid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(mPid, &status, WNOHANG) == mPid)
                return;
            std::this_thread::sleep_for(50ms);
        }
        kill(mPid, SIGKILL);
        waitpid(mPid, &status, 0);
    }
    unsigned short port() const { return mPort; }
    // Resident memory of the server, from /proc.
    long rssKib() const
    {
        std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::atol(line.c_str() + 6);
        return 0;
    }
    // Time on CPU of all the server's threads.
    std::int64_t cpuNanos() const
    {
        std::int64_t total = 0;
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(mPid) + "/task", error)) {
            std::ifstream stat(task.path() / "schedstat");
            std::int64_t ns = 0;
            if (stat >> ns)
                total += ns;
        }
        return total;
    }

private:
    pid_t mPid = -1;
    unsigned short mPort = 0;
};

// A blocking client over a raw socket; every wait is bounded.
class Client {
public:
    Client(unsigned short port, int localHost = 1)
    {
        mFd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(mFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7f000000u | static_cast<std::uint32_t>(localHost));
        if (bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return; // mOk stays false
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(0x7f000001u);
        mOk = connect(mFd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Client() { close(mFd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool ok() const { return mOk; }

    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(mFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // A reply, or false on close or after `bound`.
    bool read(xwb::Reply& reply, std::chrono::milliseconds bound = 30s)
    {
        const auto until = SteadyClock::now() + bound;
        for (;;) {
            if (!mBuffer.empty()) {
                const auto d = xwb::decodeReply(mBuffer, reply);
                if (d.status == xwb::DecodeStatus::Complete) {
                    mBuffer.erase(0, d.consumed);
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
            if (left.count() <= 0)
                return false;
            pollfd p { mFd, POLLIN, 0 };
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[65536];
            const ssize_t n = recv(mFd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            mBuffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    bool call(const std::string& frame, xwb::Reply& reply) { return send(frame) && read(reply); }
    bool signOn(const Codes& codes)
    {
        xwb::Reply r;
        if (!call(xwb::encodeTcpConnect("127.0.0.1", "bench"), r) || r.data != "accept")
            return false;
        if (!call(xwb::encodeRpc("XUS SIGNON SETUP", {}), r))
            return false;
        const xwb::Param av { xwb::ParamType::Literal,
            xwb::Cipher::standard().encrypt(codes.access + ";" + codes.verify), {} };
        if (!call(xwb::encodeRpc("XUS AV CODE", { av }), r) || r.data.rfind("0\r\n", 0) == 0)
            return false;
        const xwb::Param context { xwb::ParamType::Literal, xwb::Cipher::standard().encrypt("QZ PATIENT REGISTRATION"),
            {} };
        return call(xwb::encodeRpc("XWB CREATE CONTEXT", { context }), r) && r.data == "1";
    }

private:
    int mFd = -1;
    bool mOk = false;
    std::string mBuffer;
};

xwb::Param lit(std::string text) { return { xwb::ParamType::Literal, std::move(text), {} }; }

struct Stats {
    std::mutex mutex;
    std::vector<double> micros;
    long errors = 0;
    void add(double us)
    {
        std::lock_guard<std::mutex> lock(mutex);
        micros.push_back(us);
    }
    void error()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++errors;
    }
    double percentile(double p)
    {
        if (micros.empty())
            return 0;
        std::sort(micros.begin(), micros.end());
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(p * static_cast<double>(micros.size())))];
    }
};

double since(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

// A list message of about `bytes`, in entries of `valueBytes` each.
std::string bigList(std::size_t bytes, std::size_t valueBytes)
{
    xwb::Param list { xwb::ParamType::List, {}, {} };
    for (std::size_t i = 1, total = 0; total < bytes; ++i) {
        list.mult.emplace_back(std::to_string(i), std::string(valueBytes, 'x'));
        total += valueBytes + std::to_string(i).size() + 7;
    }
    return xwb::encodeRpc("XWB IM HERE", { list });
}

// One 4 MiB list message, from a stranger and from a signed-on clerk: the server's CPU for it.
void bigMessage(const std::string& binary, const std::string& db, const Codes& codes, const Options& o)
{
    Server server(binary, db, o.nofile);
    // Tiny entries cost the most to decode per byte; 1000-byte ones stay under a signed-on user's bounds.
    struct Case {
        bool signedOn;
        std::size_t valueBytes;
    };
    for (const Case& k : { Case { false, 8 }, Case { true, 8 }, Case { true, 1000 } }) {
        const bool signedOn = k.signedOn;
        const std::string message = bigList((4u << 20) - (64u << 10), k.valueBytes);
        Client c(server.port(), 2);
        if (signedOn && !c.signOn(codes)) {
            std::cout << "  sign-on failed\n";
            return;
        }
        std::this_thread::sleep_for(200ms);
        const auto cpu0 = server.cpuNanos();
        const auto t0 = SteadyClock::now();
        c.send(message);
        xwb::Reply r;
        const bool replied = c.read(r, 120s);
        std::this_thread::sleep_for(100ms); // let a close finish on the server too
        std::printf("  4 MiB list of %zu-byte entries %s: server CPU %.1f ms, %s after %.1f ms\n", k.valueBytes,
            signedOn ? "after sign-on" : "before the handshake", static_cast<double>(server.cpuNanos() - cpu0) / 1e6,
            replied ? (r.security.empty() ? (r.data == "reject" ? "\"reject\"" : "answered") : "refused") : "closed",
            since(t0) / 1000);
    }
}

// 16 hostile connections (4 MiB messages, then byte-a-time tricklers) beside one clerk's keep-alives.
void hostile(const std::string& binary, const std::string& db, const Codes& codes, const Options& o)
{
    Server server(binary, db, o.nofile);
    const std::string message = bigList(4u << 20, 8);
    for (const bool trickle : { false, true }) {
        std::atomic<bool> stop { false };
        std::vector<std::thread> attackers;
        attackers.reserve(16);
        for (int i = 0; i < 16; ++i) {
            attackers.emplace_back([&, i] {
                while (!stop) {
                    Client c(server.port(), 10 + i);
                    if (!trickle) {
                        c.send(message);
                        xwb::Reply r;
                        c.read(r, 2s);
                        continue;
                    }
                    for (std::size_t at = 0; at < message.size() && !stop; ++at) {
                        if (!c.send(message.substr(at, 1)))
                            break;
                        std::this_thread::sleep_for(100ms);
                    }
                }
            });
        }
        std::this_thread::sleep_for(1s);
        Client clerk(server.port(), 3);
        Stats stats;
        if (clerk.signOn(codes)) {
            const std::string imHere = xwb::encodeRpc("XWB IM HERE", {});
            const auto until = SteadyClock::now() + std::chrono::duration<double>(std::min(o.seconds, 15.0));
            while (SteadyClock::now() < until) {
                const auto t0 = SteadyClock::now();
                xwb::Reply r;
                if (!clerk.call(imHere, r) || r.data != "1")
                    stats.error();
                stats.add(since(t0));
                std::this_thread::sleep_for(10ms);
            }
        } else {
            stats.error();
        }
        stop = true;
        for (auto& t : attackers)
            t.join();
        std::printf("  clerk's XWB IM HERE beside 16 %s: %zu calls, p50 %.2f ms, p99 %.2f ms, %ld errors\n",
            trickle ? "tricklers" : "4 MiB senders", stats.micros.size(), stats.percentile(0.5) / 1000,
            stats.percentile(0.99) / 1000, stats.errors);
    }
}

struct Patient {
    std::string key;
    std::string name;
};

// A few thousand patients to draw from, found through the letter search.
std::vector<Patient> samplePatients(Client& c)
{
    std::vector<Patient> out;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        xwb::Reply r;
        if (!c.call(xwb::encodeRpc("QZ REG ALIST", { lit(std::string(1, letter)), lit("") }), r))
            continue;
        for (const std::string& line : xwb::splitLines(r.data)) {
            const auto open = line.find('(');
            const auto close = line.find(')');
            const auto caret = line.find('^');
            if (open == std::string::npos || close == std::string::npos || caret == std::string::npos)
                continue;
            out.push_back({ line.substr(open + 1, close - open - 1),
                line.substr(caret + 1, line.find('^', caret + 1) - caret - 1) });
        }
    }
    return out;
}

enum class Mix { Registration, SavesOnly };

// Sessions signed on from many loopback addresses, each calling back to back for the set time (closed loop), or
// with `offered` calls per second in all, each session on a fixed schedule of its own (open loop: a call's time
// runs from when it was due, so a late server shows in the figure instead of slowing the callers down).
// Returns the calls per second (0 when it could not start).
double load(const std::string& binary, const std::string& db, const Codes& codes, const Options& o, int sessions,
    double seconds, Mix mix, const char* label, double offered = 0)
{
    Server server(binary, db, o.nofile);
    std::vector<Patient> patients;
    {
        Client c(server.port(), 250);
        if (!c.signOn(codes)) {
            std::cout << "  sign-on failed\n";
            return 0;
        }
        patients = samplePatients(c);
    }
    if (patients.empty()) {
        std::cout << "  no patients found\n";
        return 0;
    }
    const char* zips[] = { "78701", "10001", "60601", "94105", "02108", "99999", "33101", "98101" };
    Stats stats;
    Stats saveStats; // the saves again, apart: they wait for the disk
    Stats readStats; // the other calls, apart
    Stats sentStats; // open loop: from when the call went out rather than when it was due
    std::atomic<long> calls { 0 };
    std::atomic<long> refusedSaves { 0 };
    std::atomic<int> signedOn { 0 };
    std::atomic<int> failedSignOns { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    SteadyClock::time_point until;
    threads.reserve(sessions);
    for (int s = 0; s < sessions; ++s) {
        threads.emplace_back([&, s] {
            Client c(server.port(), 2 + s % 240);
            if (!c.ok() || !c.signOn(codes)) {
                ++failedSignOns;
                return;
            }
            xwb::Reply r;
            c.call(xwb::encodeRpc("QZ REG NEW PT", { lit("^ADMISSION") }), r);
            ++signedOn;
            while (!go)
                std::this_thread::sleep_for(1ms);
            std::mt19937 random(static_cast<unsigned>(s));
            long n = 0;
            const Patient* loaded = nullptr; // a save goes to the patient this session loaded last, as a clerk's
            const auto interval = offered > 0
                ? std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(sessions / offered))
                : SteadyClock::duration::zero();
            // Sessions start spread over one interval, so the calls do not come in bursts.
            auto due = SteadyClock::now() + interval * s / sessions;
            while (SteadyClock::now() < until) {
                if (offered > 0) {
                    std::this_thread::sleep_until(due);
                    if (due >= until)
                        break;
                }
                const Patient& p = patients[random() % patients.size()];
                const unsigned pick = mix == Mix::SavesOnly ? 80 : random() % 100;
                std::string frame;
                if (pick < 20) {
                    const std::string prefix = p.name.substr(0, p.name.find(',') + 2);
                    frame = xwb::encodeRpc("QZ REG ALIST", { lit(""), lit("2:^" + prefix + "^^") });
                } else if (pick < 40) {
                    frame = xwb::encodeRpc("QZ REG ALIST", { lit(std::string(1, p.name[0])), lit("") });
                } else if (pick < 70 || (pick < 90 && loaded == nullptr)) {
                    frame = xwb::encodeRpc("QZ REG GPD", { lit("ADMISSION^" + p.key + "^" + p.name) });
                    loaded = &p;
                } else if (pick < 90) {
                    xwb::Param list { xwb::ParamType::List, {}, {} };
                    list.mult.emplace_back("1",
                        "STREET ADDRESS [LINE 1]^.111^" + std::to_string(100 + ++n % 900) + " MAIN ST^" + loaded->key);
                    frame = xwb::encodeRpc("QZ REG SAVE", { list });
                } else {
                    frame = xwb::encodeRpc("QZ REG ZIP", { lit(zips[random() % 8]) });
                }
                const auto sent = SteadyClock::now();
                const auto t0 = offered > 0 ? due : sent;
                due += interval;
                const bool ok = c.call(frame, r);
                stats.add(since(t0));
                (frame.find("QZ REG SAVE") != std::string::npos ? saveStats : readStats).add(since(t0));
                if (offered > 0)
                    sentStats.add(since(sent));
                ++calls;
                // Another session may have changed the field since this one loaded the patient: that save is
                // refused for the clerk to look at again, which is the server working, not failing.
                if (ok && (r.security.rfind("Not saved", 0) == 0 || r.data.rfind("Not saved", 0) == 0)) {
                    ++refusedSaves;
                    continue;
                }
                if (!ok || !r.security.empty()
                    || (frame.find("QZ REG SAVE") != std::string::npos
                        && r.data.find("Saved for") == std::string::npos)) {
                    stats.error();
                    if (!ok)
                        return;
                }
            }
        });
    }
    for (int i = 0; i < 600 && signedOn + failedSignOns < sessions; ++i)
        std::this_thread::sleep_for(100ms);
    until = SteadyClock::now()
        + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    const auto start = SteadyClock::now();
    go = true;
    // The server's memory and the write-ahead log's size, once a second, to see whether either grows.
    std::vector<std::pair<long, std::uintmax_t>> samples;
    std::thread watch([&] {
        while (SteadyClock::now() < until) {
            std::error_code error;
            const std::uintmax_t wal = fs::file_size(db + "-wal", error);
            samples.emplace_back(server.rssKib(), error ? 0 : wal);
            std::this_thread::sleep_for(1s);
        }
    });
    for (auto& t : threads)
        t.join();
    watch.join();
    const double elapsed = since(start) / 1e6;
    if (samples.size() >= 4) {
        // The first and last tenth (at least one sample each), and the largest.
        const std::size_t tenth = std::max<std::size_t>(1, samples.size() / 10);
        auto mean = [&](std::size_t from, bool rss) {
            double sum = 0;
            for (std::size_t i = from; i < from + tenth; ++i)
                sum += rss ? static_cast<double>(samples[i].first) : static_cast<double>(samples[i].second);
            return sum / static_cast<double>(tenth);
        };
        long rssMax = 0;
        std::uintmax_t walMax = 0;
        for (const auto& [rss, wal] : samples) {
            rssMax = std::max(rssMax, rss);
            walMax = std::max(walMax, wal);
        }
        std::printf("  server RSS %.1f MB in the first tenth, %.1f MB in the last, %.1f MB at most; WAL %.1f / "
                    "%.1f / %.1f MB\n",
            mean(0, true) / 1024, mean(samples.size() - tenth, true) / 1024, static_cast<double>(rssMax) / 1024,
            mean(0, false) / 1e6, mean(samples.size() - tenth, false) / 1e6, static_cast<double>(walMax) / 1e6);
    }
    std::printf("  %s, %d sessions (%d signed on, %d refused), %.0f s: %.0f calls/s, p50 %.2f ms, p99 %.2f ms, "
                "%ld errors, %ld saves refused\n",
        label, sessions, signedOn.load(), failedSignOns.load(), elapsed, static_cast<double>(calls) / elapsed,
        stats.percentile(0.5) / 1000, stats.percentile(0.99) / 1000, stats.errors, refusedSaves.load());
    if (!saveStats.micros.empty() && mix == Mix::Registration)
        std::printf("  of them %zu saves: p50 %.2f ms, p99 %.2f ms; the other calls: p50 %.2f ms, p99 %.2f ms\n",
            saveStats.micros.size(), saveStats.percentile(0.5) / 1000, saveStats.percentile(0.99) / 1000,
            readStats.percentile(0.5) / 1000, readStats.percentile(0.99) / 1000);
    if (!sentStats.micros.empty())
        std::printf("  timed from the send instead of when due: p50 %.2f ms, p99 %.2f ms\n",
            sentStats.percentile(0.5) / 1000, sentStats.percentile(0.99) / 1000);
    return static_cast<double>(calls) / elapsed;
}

// What the disk allows one writer: 4 KiB written in place and fdatasync'd, back to back for `seconds`, in
// `folder` (the database's), as a commit of the write-ahead log does once the log is being reused.
double syncFloor(const std::string& folder, double seconds)
{
    const std::string path = folder + "/sync-floor";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    std::vector<char> block(4096, 'z');
    long syncs = 0;
    const auto start = SteadyClock::now();
    const auto until
        = start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    // The block is written once first, so the loop measures overwrites, not the file's growth.
    bool ok = ::pwrite(fd, block.data(), block.size(), 0) == static_cast<ssize_t>(block.size()) && ::fdatasync(fd) == 0;
    while (ok && SteadyClock::now() < until) {
        ok = ::pwrite(fd, block.data(), block.size(), 0) == static_cast<ssize_t>(block.size()) && ::fdatasync(fd) == 0;
        ++syncs;
    }
    const double elapsed = since(start) / 1e6;
    ::close(fd);
    fs::remove(path);
    return ok && elapsed > 0 ? static_cast<double>(syncs) / elapsed : 0;
}

// Name prefix and letter searches one after the other on one session, as a clerk would.
void search(const std::string& binary, const std::string& db, const Codes& codes, const Options& o)
{
    Server server(binary, db, o.nofile);
    Client c(server.port(), 2);
    if (!c.signOn(codes)) {
        std::cout << "  sign-on failed\n";
        return;
    }
    std::vector<Patient> patients = samplePatients(c);
    std::mt19937 random(7);
    for (const bool prefix : { true, false }) {
        Stats stats;
        for (int i = 0; i < 2000; ++i) {
            const Patient& p = patients[random() % patients.size()];
            const std::string frame = prefix
                ? xwb::encodeRpc(
                    "QZ REG ALIST", { lit(""), lit("2:^" + p.name.substr(0, p.name.find(',') + 2) + "^^") })
                : xwb::encodeRpc("QZ REG ALIST", { lit(std::string(1, p.name[0])), lit("") });
            xwb::Reply r;
            const auto t0 = SteadyClock::now();
            if (!c.call(frame, r) || !r.security.empty())
                stats.error();
            stats.add(since(t0));
        }
        std::printf("  ALIST %s: p50 %.2f ms, p99 %.2f ms (round trip), %ld errors\n",
            prefix ? "name prefix" : "initial letter", stats.percentile(0.5) / 1000, stats.percentile(0.99) / 1000,
            stats.errors);
    }
}

} // namespace

static int run(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--zelregd")
            o.servers.push_back(fs::absolute(value()).string());
        else if (a == "--scenario")
            o.scenario = value();
        else if (a == "--sessions")
            o.sessions = std::stoi(value());
        else if (a == "--seconds")
            o.seconds = std::stod(value());
        else if (a == "--patients")
            o.patients = std::stol(value());
        else if (a == "--nofile")
            o.nofile = std::stoi(value());
        else if (a == "--db")
            o.db = value();
        else if (a == "--codes")
            o.codes = value();
        else if (a == "--rate")
            o.rate = std::max(1.0, std::stod(value()));
        else {
            std::cerr << "usage: bench_server_net --zelregd PATH [--zelregd PATH ...] [--scenario "
                         "all|big|hostile|mix|open|durable|search] [--sessions N] [--seconds S] [--patients N] "
                         "[--nofile N] [--db FILE --codes ACCESS;VERIFY] [--rate CALLS_PER_S]\n";
            return 2;
        }
    }
    if (o.servers.empty()) {
        std::cerr << "bench_server_net: give at least one --zelregd\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/zelregd-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string db = o.db.empty() ? dir + "/bench.db" : o.db;
    const auto t0 = SteadyClock::now();
    // Made by the last binary named, since a newer build opens an older schema but not the other way round;
    // each binary then works on its own copy.
    Codes codes;
    if (o.db.empty()) {
        codes = makeDatabase(o.servers.back(), db, o.patients);
        std::printf("database: %ld demo patients, made in %.1f s\n", o.patients, since(t0) / 1e6);
    } else {
        const auto semi = o.codes.find(';');
        codes = { o.codes.substr(0, semi), semi == std::string::npos ? "" : o.codes.substr(semi + 1) };
    }
    const auto wants = [&](const char* name) { return o.scenario == "all" || o.scenario == name; };
    int round = 0;
    for (const std::string& binary : o.servers) {
        std::printf("%s\n", binary.c_str());
        const std::string copy = o.db.empty() ? dir + "/copy" + std::to_string(++round) + ".db" : o.db;
        if (o.db.empty())
            fs::copy_file(db, copy);
        std::fflush(stdout);
        if (wants("big"))
            bigMessage(binary, copy, codes, o);
        if (wants("hostile"))
            hostile(binary, copy, codes, o);
        if (wants("mix"))
            load(binary, copy, codes, o, o.sessions, o.seconds, Mix::Registration, "registration mix");
        if (wants("open")) {
            char label[96];
            std::snprintf(label, sizeof label, "open-loop mix at %.0f calls/s offered", o.rate);
            load(binary, copy, codes, o, o.sessions, o.seconds, Mix::Registration, label, o.rate);
        }
        if (wants("durable")) {
            // The floor is measured just before and after the one-session run, on the same disk.
            const double floorBefore = syncFloor(dir, 2.0);
            const double one
                = load(binary, copy, codes, o, 1, std::min(o.seconds, 10.0), Mix::SavesOnly, "durable saves");
            const double floorAfter = syncFloor(dir, 2.0);
            const double floor = (floorBefore + floorAfter) / 2;
            std::printf("  fdatasync floor %.0f /s (%.0f before, %.0f after): one session at %.0f %% of it\n", floor,
                floorBefore, floorAfter, floor > 0 ? 100.0 * one / floor : 0.0);
            load(binary, copy, codes, o, 200, std::min(o.seconds, 10.0), Mix::SavesOnly, "durable saves");
        }
        if (wants("search"))
            search(binary, copy, codes, o);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}

int main(int argc, char** argv)
{
    // A failed set-up (no server, no port) ends the run with its reason rather than std::terminate.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
