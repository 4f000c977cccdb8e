// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// A whole server session: the input is what one client sends over one connection to a live listener on
// loopback (a real database, the cheapest hash cost); the replies must frame cleanly and the server must
// go on serving. The first byte picks where the input is cut in two writes, so the decoder also sees a
// message arrive in pieces.
#include "fuzzcheck.h"

#include "server/database.h"
#include "server/listener.h"
#include "server/seed.h"
#include "server/userstore.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

server::Listener* gListener = nullptr;

int connectTo(unsigned short port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(0x7f000001u);
    FUZZ_CHECK(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0);
    return fd;
}

void sendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return; // the server closed first: it may, after a malformed request
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Everything the server sends until it closes; false if it neither closes nor answers within the bound.
bool readAll(int fd, std::string& out)
{
    for (;;) {
        // libFuzzer's -timeout check is a SIGALRM every second or so, which cuts a poll short with EINTR: that is
        // no silence of the server, so the wait goes on for what is left of the bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int ready = 0;
        for (;;) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p { fd, POLLIN, 0 };
            ready = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (ready >= 0 || errno != EINTR)
                break;
        }
        if (ready <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return true;
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string dir = (std::filesystem::temp_directory_path() / "zelregd-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
    const std::string path = dir + "/fuzz.db";
    server::configureSqliteForServer();
    server::InitOptions init;
    init.demo = true;
    init.demoPatients = 50;
    init.cheapHashes = true;
    server::initDatabase(path, init);
    {
        server::Database db(path);
        // The codes the seed inputs sign on with.
        server::addUser(db, "FUZZ,CLERK", "fuzz.ac1", "fuzz!VC1", 1, "");
    }
    server::Config config;
    config.dbPath = path;
    config.port = 0;
    config.threads = 1;
    config.readerThreads = 1;
    config.workerThreads = 1;
    config.lockoutAttempts = 1000000; // wrong codes in one input must not lock out the next
    config.lockoutAddressAttempts = 1000000;
    config.lockoutDelay = std::chrono::milliseconds(0);
    config.firstMessageTimeout = std::chrono::milliseconds(500);
    config.inMessageTimeout = std::chrono::milliseconds(500);
    config.messageDeadline = std::chrono::milliseconds(1000);
    gListener = new server::Listener(config); // lives for the whole run
    gListener->start();
    spdlog::set_level(spdlog::level::off); // a log line per malformed input would drown the fuzzer's own
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t cut = 1 + (size > 1 ? data[0] % size : 0);
    const int fd = connectTo(gListener->port());
    sendAll(fd, data + 1, std::min(cut, size) - 1);
    sendAll(fd, data + std::min(cut, size), size - std::min(cut, size));
    shutdown(fd, SHUT_WR);
    std::string replies;
    const bool ended = readAll(fd, replies);
    close(fd);
    FUZZ_CHECK(ended);
    // The server writes whole replies only.
    std::string_view rest = replies;
    while (!rest.empty()) {
        xwb::Reply reply;
        const xwb::Decoded decoded = xwb::decodeReply(rest, reply);
        FUZZ_CHECK(decoded.status == xwb::DecodeStatus::Complete);
        rest.remove_prefix(decoded.consumed);
    }
    return 0;
}
