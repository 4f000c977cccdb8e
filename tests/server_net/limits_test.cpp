// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// What a connection may cost the server before and after sign-on: message size, list entries, places
// for sessions not signed on, deadlines, and store work that never holds a network thread.
#include "tests/server_net/harness.h"

#include "server/database.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <future>
#include <thread>

using namespace servertest;
using namespace std::chrono_literals;

namespace {

const std::string kImHere = std::string("[XWB]11302\x01"
                                        "0\x0bXWB IM HERE54f\x04",
    28);

xwb::Param listOf(std::size_t entries, std::size_t valueBytes)
{
    xwb::Param param;
    param.type = xwb::ParamType::List;
    for (std::size_t i = 1; i <= entries; ++i)
        param.mult.emplace_back(std::to_string(i), std::string(valueBytes, 'v'));
    return param;
}

std::string imHereWith(const xwb::Param& param) { return xwb::encodeRpc("XWB IM HERE", { param }); }

} // namespace

// The bound grows with what the peer has shown it is: a stranger cannot make the server hold (or parse)
// a large message, a signed-on user can send one.
TEST(Limits, MessageSizeDependsOnTheSessionsState)
{
    TestServer server;
    const std::string big = imHereWith(listOf(20, 50000)); // 1 MB

    {
        TestClient stranger(server.port());
        stranger.sendRaw(big.substr(0, 8192));
        EXPECT_EQ(stranger.exchange("").data, "reject");
        EXPECT_TRUE(stranger.closesSilently());
    }
    {
        TestClient connected(server.port());
        ASSERT_TRUE(connected.connect());
        connected.sendRaw(big.substr(0, 65536));
        xwb::Reply reply;
        ASSERT_EQ(connected.read(reply), ReadOutcome::Reply);
        EXPECT_NE(reply.security.find("longer than 16384 bytes"), std::string::npos) << reply.security;
        EXPECT_TRUE(connected.closesSilently());
    }
    TestClient clerk(server.port());
    clerk.signOnWithContext(kClerk);
    EXPECT_EQ(clerk.exchange(big).data, "1");
}

TEST(Limits, ListEntriesAreCountedOnceSignedOn)
{
    server::Config config = TestServer::defaultConfig();
    config.maxListPairs = 100;
    TestServer server(config);
    TestClient clerk(server.port());
    clerk.signOnWithContext(kClerk);
    EXPECT_EQ(clerk.exchange(imHereWith(listOf(100, 1))).data, "1");
    xwb::Reply refused = clerk.exchange(imHereWith(listOf(101, 1)));
    EXPECT_NE(refused.security.find("more than 100 list entries"), std::string::npos) << refused.security;
    EXPECT_TRUE(clerk.closesSilently());
}

// Strangers holding every place cannot keep a clerk out: the address holding the most sessions not signed on
// gives up its oldest, its newest connections churn only its own places, and signed-on clerks keep theirs.
TEST(Limits, StrangersHoldingPlacesGiveWayToAClerk)
{
    server::Config config = TestServer::defaultConfig();
    config.maxSessions = 9;
    TestServer server(config);
    std::vector<std::unique_ptr<TestClient>> held[3];
    for (int round = 0; round < 3; ++round) {
        for (int a = 0; a < 3; ++a) {
            held[a].push_back(std::make_unique<TestClient>(server.port(), "127.0.0." + std::to_string(2 + a)));
            ASSERT_TRUE(held[a].back()->connect());
        }
    }
    EXPECT_EQ(server.listener().waitingCount(), 9u);
    // One address asks for more: it loses its own oldest, the others keep theirs.
    TestClient greedy(server.port(), "127.0.0.2");
    ASSERT_TRUE(greedy.connect());
    EXPECT_TRUE(held[0][0]->closesSilently());

    TestClient clerk(server.port(), "127.0.0.9");
    clerk.signOnWithContext(kClerk);
    // The clerk's place came from the equally heavy address whose oldest session is oldest.
    EXPECT_TRUE(held[1][0]->closesSilently());
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(held[0][i]->exchange(kImHere).data, "1");
        EXPECT_EQ(held[2][i]->exchange(kImHere).data, "1");
    }
    // A flood from one address now only churns that address's places, and never the signed-on clerk's.
    std::vector<std::unique_ptr<TestClient>> flood;
    for (int i = 0; i < 12; ++i) {
        flood.push_back(std::make_unique<TestClient>(server.port(), "127.0.0.4"));
        ASSERT_TRUE(flood.back()->connect()) << i;
    }
    EXPECT_EQ(clerk.exchange(kImHere).data, "1");
    EXPECT_EQ(clerk.call("QZ REG ZIP", { literal("00000") }).security, "");
    EXPECT_EQ(held[1][1]->exchange(kImHere).data, "1");
    EXPECT_EQ(server.listener().waitingCount(), 8u);
}

// A session that has signed on is never closed to make room: with every place signed on, a newcomer is refused.
TEST(Limits, SignedOnSessionsAreNeverClosedForRoom)
{
    server::Config config = TestServer::defaultConfig();
    config.maxSessions = 2;
    TestServer server(config);
    TestClient first(server.port());
    first.signOnWithContext(kClerk);
    TestClient second(server.port(), "127.0.0.3");
    second.signOnWithContext(kManager);
    TestClient stranger(server.port(), "127.0.0.4");
    EXPECT_EQ(stranger.exchange(xwb::encodeTcpConnect("10.9.9.9", "x")).data, "reject");
    EXPECT_TRUE(stranger.closesSilently());
    EXPECT_EQ(first.exchange(kImHere).data, "1");
    EXPECT_EQ(second.exchange(kImHere).data, "1");
}

// Fifty clerks behind one address (NAT, a terminal server) connect at shift start and sign on together.
TEST(Limits, ClerksBehindOneAddressAllSignOnTogether)
{
    TestServer server;
    constexpr int kClerks = 50;
    std::vector<std::unique_ptr<TestClient>> clerks;
    for (int i = 0; i < kClerks; ++i) {
        clerks.push_back(std::make_unique<TestClient>(server.port(), "127.0.0.7"));
        ASSERT_TRUE(clerks.back()->connect()) << i;
    }
    EXPECT_EQ(server.listener().waitingCount(), static_cast<std::size_t>(kClerks));
    std::vector<std::future<std::string>> answers;
    for (auto& clerk : clerks) {
        TestClient* client = clerk.get();
        answers.push_back(std::async(std::launch::async, [client] {
            const auto av = lines(client->call("XUS AV CODE", { literal(avCodeText(kClerk.access, kClerk.verify)) }));
            return av.empty() ? std::string() : av[0];
        }));
    }
    int signedOn = 0;
    for (auto& answer : answers) {
        const std::string duz = answer.get();
        signedOn += duz != "0" && !duz.empty() ? 1 : 0;
    }
    EXPECT_EQ(signedOn, kClerks);
    EXPECT_EQ(server.listener().waitingCount(), 0u);
}

// Keep-alives every 100 ms would keep an idle deadline away for ever; the sign-on deadline holds.
TEST(Limits, SignOnDeadlineIsNotStretchedByKeepAlives)
{
    server::Config config = TestServer::defaultConfig();
    config.signonDeadline = 700ms;
    TestServer server(config);
    TestClient loiterer(server.port());
    ASSERT_TRUE(loiterer.connect());
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        loiterer.sendRaw(kImHere);
        xwb::Reply reply;
        closed = loiterer.read(reply, 5s) == ReadOutcome::Closed;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(closed) << "still open after 10 s of keep-alives";

    TestClient clerk(server.port());
    clerk.signOnWithContext(kClerk);
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(clerk.exchange(kImHere).data, "1");
}

TEST(Limits, UnfinishedMessageHasAnAbsoluteDeadline)
{
    server::Config config = TestServer::defaultConfig();
    config.inMessageTimeout = 60s;
    config.messageDeadline = 600ms;
    TestServer server(config);
    TestClient trickler(server.port());
    ASSERT_TRUE(trickler.connect());
    const std::string slow = imHereWith(listOf(1, 200));
    bool closed = false;
    for (std::size_t i = 0; i < slow.size() - 1 && !closed; ++i) {
        trickler.sendRaw(slow.substr(i, 1));
        xwb::Reply reply;
        closed = trickler.read(reply, 50ms) == ReadOutcome::Closed;
    }
    EXPECT_TRUE(closed) << "a message sent a byte every 50 ms was never cut off";
}

// Bytes that came while a slow call ran were not the peer's delay: the rest of that request gets its full
// time from when the server went back to reading.
TEST(Limits, RequestBehindASlowCallIsTimedFromWhenReadingResumed)
{
    server::Config config = TestServer::defaultConfig();
    config.inMessageTimeout = 400ms;
    config.lockoutAttempts = 1;
    config.lockoutDelay = 1200ms; // the failure that locks answers this late
    TestServer server(config);
    TestClient client(server.port());
    ASSERT_TRUE(client.connect());
    client.sendRaw(xwb::encodeRpc("XUS AV CODE", { literal(avCodeText("nobody.ac", "wrong!VC1")) }));
    client.sendRaw(kImHere.substr(0, 10));
    xwb::Reply locked;
    ASSERT_EQ(client.read(locked, 10s), ReadOutcome::Reply);
    std::this_thread::sleep_for(150ms);
    client.sendRaw(kImHere.substr(10));
    xwb::Reply reply;
    ASSERT_EQ(client.read(reply), ReadOutcome::Reply) << "closed right after the slow reply";
    EXPECT_EQ(reply.data, "1");
}

// Database texts name tables, columns and files: they go to the log, the client gets a plain refusal.
TEST(Limits, DatabaseFaultsReachTheClientAsAPlainRefusal)
{
    TestServer server;
    {
        server::Database db(server.dbPath());
        db.db().exec("DROP TABLE zipcodes");
    }
    TestClient clerk(server.port());
    clerk.signOnWithContext(kClerk);
    xwb::Reply reply = clerk.call("QZ REG ZIP", { literal("12345") });
    const std::string all = reply.security + reply.data;
    EXPECT_EQ(all.find("zipcodes"), std::string::npos) << all;
    EXPECT_EQ(all.find("database error"), std::string::npos) << all;
    EXPECT_NE(all.find("(F-"), std::string::npos) << all;
    EXPECT_EQ(clerk.exchange(kImHere).data, "1");
}

// Another process holds the write lock: a save waits for it, a keep-alive on the same network thread does not.
TEST(Limits, KeepAliveNeverWaitsForTheStore)
{
    server::Config config = TestServer::defaultConfig();
    config.threads = 1;
    TestServer server(config);
    TestClient saver(server.port());
    saver.signOnWithContext(kClerk);
    TestClient idler(server.port());
    idler.signOnWithContext(kClerk);

    SQLite::Database other(server.dbPath(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");
    xwb::Param save = listOf(0, 0);
    save.mult = { { "1", "NAME^.01^ZZTEST,HELD^" }, { "2", "SEX^.02^F^" }, { "3", "DATE OF BIRTH^.03^1/2/1970^" },
        { "4", "SOCIAL SECURITY NUMBER^.09^666001234^" } };
    saver.sendRaw(xwb::encodeRpc("QZ REG SAVE", { save }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(idler.exchange(kImHere).data, "1");
    EXPECT_EQ(idler.call("QZ REG ZIP", { literal("00000") }).security, "");
    xwb::Reply early;
    EXPECT_EQ(saver.read(early, 10ms), ReadOutcome::TimedOut) << "the save did not wait for the lock";
    other.exec("ROLLBACK");
    xwb::Reply saved;
    EXPECT_EQ(saver.read(saved, 30s), ReadOutcome::Reply);
}

// systemd starts services with 1,024 open files allowed; the server raises that to the hard limit before
// sizing its cap, and says so when even that is too few for the cap asked for.
TEST(Limits, OpenFilesLimitIsRaisedAndSizesTheCap)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 2048)
        GTEST_SKIP() << "the hard limit (" << before.rlim_max << ") leaves nothing to raise";
    EXPECT_EXIT(
        {
            rlimit low = before;
            low.rlim_cur = 256;
            setrlimit(RLIMIT_NOFILE, &low);
            server::Config config = TestServer::defaultConfig();
            config.maxSessions = 1000;
            int code = 1;
            {
                // Stopped before exit: its threads must not outlive the statics std::exit destroys.
                TestServer server(config);
                rlimit now {};
                getrlimit(RLIMIT_NOFILE, &now);
                code = now.rlim_cur == before.rlim_max && server.listener().sessionCap() == 1000 ? 0 : 1;
            }
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            rlimit low = before;
            low.rlim_cur = 256;
            low.rlim_max = 256; // nothing to raise: the cap shrinks to what fits
            setrlimit(RLIMIT_NOFILE, &low);
            server::Config config = TestServer::defaultConfig();
            config.maxSessions = 1000;
            std::size_t cap = 0;
            {
                TestServer server(config);
                cap = server.listener().sessionCap();
            }
            std::exit(cap > 0 && cap < 256 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
