// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_net/harness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace servertest;
using namespace std::chrono_literals;

namespace {

const std::string kBdkConnect = std::string("[XWB]10304\nTCPConnect5000910.0.2.15f00010f000910.0.2.15f\x04");
const std::string kImHere = std::string("[XWB]11302\x01"
                                        "0\x0bXWB IM HERE54f\x04",
    28);
const std::string kFramedBye = std::string("[XWB]10304\x05#BYE#\x04");

struct HandshakeCase {
    const char* label;
    std::string first;
    std::string reply; // data of the reply
    bool staysOpen;
};

class Handshake : public ::testing::TestWithParam<HandshakeCase> { };

TEST_P(Handshake, FirstMessageDecides)
{
    TestServer server;
    TestClient client(server.port());
    const HandshakeCase& c = GetParam();
    xwb::Reply reply = client.exchange(c.first);
    EXPECT_EQ(reply.security, "");
    EXPECT_EQ(reply.data, c.reply);
    if (c.staysOpen) {
        EXPECT_EQ(client.exchange(kImHere).data, "1");
    } else {
        EXPECT_TRUE(client.closesSilently());
    }
}

INSTANTIATE_TEST_SUITE_P(Connection, Handshake,
    ::testing::Values(HandshakeCase { "bdk", kBdkConnect, "accept", true },
        HandshakeCase {
            "typeDigitOne", std::string("[XWB]11304\nTCPConnect50009127.0.0.1f00010f0004FMQLf\x04"), "accept", true },
        HandshakeCase { "doublePacked",
            std::string("[XWB]10304\nTCPConnect500140009127.0.0.1ff00010f00140009localhostff\x04"), "accept", true },
        HandshakeCase { "lengthSlip", std::string("[XWB]10304\nTCPConnect50010127.0.0.1f00010f0009qzharnessf\x04"),
            "accept", true },
        HandshakeCase { "rpcFirst", kImHere, "reject", false },
        HandshakeCase { "byeFirst", kFramedBye, "reject", false },
        HandshakeCase { "notBroker", "GET / HTTP/1.0\r\n\r\n", "reject", false },
        HandshakeCase { "oldStyle", "{XWB}00000", "reject", false }),
    [](const auto& row) { return std::string(row.param.label); });

TEST(Connection, FramedAndBareByeAnswerAndClose)
{
    TestServer server;
    for (const std::string& bye : { kFramedBye, std::string("#BYE#") }) {
        TestClient client(server.port());
        ASSERT_TRUE(client.connect());
        xwb::Reply reply = client.exchange(bye);
        EXPECT_EQ(reply.data, "#BYE#");
        EXPECT_TRUE(client.closesSilently());
    }
}

TEST(Connection, NonZeroReturnDigitRunsWithoutReply)
{
    TestServer server;
    TestClient client(server.port());
    ASSERT_EQ(client.signOn(kClerk.access, kClerk.verify)[0], "1");
    // CREATE CONTEXT with RT=1: no reply, but the context must be open afterwards.
    std::string context
        = xwb::encodeRpc("XWB CREATE CONTEXT", { literal(xwb::Cipher::standard().encrypt("QZ PATIENT REGISTRATION")) });
    ASSERT_EQ(context.substr(0, 9), "[XWB]1130");
    context[8] = '1';
    std::string silentImHere = kImHere;
    silentImHere[8] = '2';
    client.sendRaw(context + silentImHere);
    xwb::Reply reply = client.call("XWB GET BROKER INFO");
    EXPECT_EQ(reply.security, "");
    EXPECT_EQ(lines(reply), std::vector<std::string> { "180" });
    EXPECT_EQ(client.pending(), "") << "a no-reply request was answered";
}

TEST(Connection, PipelinedRequestsAnswerInOrder)
{
    TestServer server;
    TestClient client(server.port());
    client.sendRaw(kBdkConnect + kImHere
        + std::string("[XWB]11302\x01"
                      "0\x13XWB GET BROKER INFO54f\x04"));
    xwb::Reply reply;
    ASSERT_EQ(client.read(reply), ReadOutcome::Reply);
    EXPECT_EQ(reply.data, "accept");
    ASSERT_EQ(client.read(reply), ReadOutcome::Reply);
    EXPECT_EQ(reply.data, "1");
    ASSERT_EQ(client.read(reply), ReadOutcome::Reply);
    EXPECT_EQ(reply.data, "180\r\n");
}

struct BadInput {
    const char* label;
    std::string bytes;
};

class Malformed : public ::testing::TestWithParam<BadInput> { };

// The bad session gets an error reply or a close, and a signed-on neighbour keeps working throughout.
TEST_P(Malformed, ClosesOnlyThatSession)
{
    server::Config config = TestServer::defaultConfig();
    config.maxValueBytes = 2000;
    config.maxMessageBytes = std::size_t { 64 } * 1024;
    TestServer server(config);
    TestClient neighbour(server.port());
    neighbour.signOnWithContext(kClerk);

    TestClient bad(server.port());
    ASSERT_TRUE(bad.connect());
    bad.sendRaw(GetParam().bytes);
    xwb::Reply reply;
    const ReadOutcome outcome = bad.read(reply);
    if (outcome == ReadOutcome::Reply) {
        EXPECT_NE(reply.security, "") << "a malformed request got a normal answer: " << reply.data;
        EXPECT_TRUE(bad.closesSilently());
    } else {
        EXPECT_EQ(outcome, ReadOutcome::Closed);
    }
    EXPECT_EQ(neighbour.exchange(kImHere).data, "1");
    EXPECT_EQ(neighbour.call("QZ REG MAIN").security, "");
}

std::string longLiteral(std::size_t size)
{
    std::string lengthDigits = std::to_string(size);
    lengthDigits.insert(0, 5 - lengthDigits.size(), '0');
    return std::string("[XWB]11502\x01"
                       "0\x0bXWB IM HERE50")
        + lengthDigits + std::string(size, 'x') + "f\x04";
}

INSTANTIATE_TEST_SUITE_P(Connection, Malformed,
    ::testing::Values(BadInput { "garbage", "HELLO THERE\x04" },
        BadInput { "unknownParamType",
            std::string("[XWB]11302\x01"
                        "0\x0bXWB IM HERE5x\x04") },
        BadInput { "unknownChunk",
            std::string("[XWB]11309\x01"
                        "0\x04") },
        BadInput { "eotInsideValue",
            std::string("[XWB]11302\x01"
                        "0\x0bXWB IM HERE50005ab\x04") },
        BadInput { "valueTooLong", longLiteral(5000) },
        BadInput { "messageTooLong",
            [] {
                std::string m = "[XWB]11502\x01"
                                "0\x0bXWB IM HERE5";
                for (int i = 0; i < 60; ++i)
                    m += "001500" + std::string(1500, 'y') + "f";
                return m + "\x04";
            }() }),
    [](const auto& row) { return std::string(row.param.label); });

TEST(Connection, ValueAtTheLimitIsAccepted)
{
    server::Config config = TestServer::defaultConfig();
    config.maxValueBytes = 2000;
    TestServer server(config);
    TestClient client(server.port());
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.exchange(longLiteral(2000)).data, "1");
}

struct TimeoutCase {
    const char* label;
    int stage; // 0 nothing sent, 1 half a first message, 2 connected, 3 half a later message, 4 signed on
};

class Timeouts : public ::testing::TestWithParam<TimeoutCase> { };

// Each time-out closes the connection without a byte. The others are set long, so only the one under
// test can fire.
TEST_P(Timeouts, CloseSilently)
{
    server::Config config = TestServer::defaultConfig();
    const auto shortTime = 200ms;
    const auto longTime = std::chrono::milliseconds(60000);
    const int stage = GetParam().stage;
    config.firstMessageTimeout = stage <= 1 ? shortTime : longTime;
    config.inMessageTimeout = stage == 1 || stage == 3 ? shortTime : longTime;
    config.preSignonIdleTimeout = stage == 2 ? shortTime : longTime;
    config.brokerTimeout = stage == 4 ? std::chrono::milliseconds(shortTime) : longTime;
    TestServer server(config);
    TestClient client(server.port());
    if (stage == 1)
        client.sendRaw(kBdkConnect.substr(0, 12));
    if (stage >= 2 && stage <= 3) {
        ASSERT_TRUE(client.connect());
    }
    if (stage == 3)
        client.sendRaw(kImHere.substr(0, 15));
    if (stage == 4) {
        ASSERT_EQ(client.signOn(kClerk.access, kClerk.verify)[0], "1");
    }
    EXPECT_TRUE(client.closesSilently());
}

INSTANTIATE_TEST_SUITE_P(Connection, Timeouts,
    ::testing::Values(TimeoutCase { "firstMessage", 0 }, TimeoutCase { "insideFirstMessage", 1 },
        TimeoutCase { "idleBeforeSignOn", 2 }, TimeoutCase { "insideLaterMessage", 3 },
        TimeoutCase { "idleAfterSignOn", 4 }),
    [](const auto& row) { return std::string(row.param.label); });

// Traffic pushes the idle deadline later without re-arming the timer each time; a session busy for several
// time-outs in a row must never be closed early, and must still close once it goes quiet.
TEST(Connection, BusySessionOutlivesManyIdleTimeouts)
{
    server::Config config = TestServer::defaultConfig();
    // A second is far above one call's time even on a loaded machine under sanitizers.
    config.brokerTimeout = std::chrono::milliseconds(1000);
    TestServer server(config);
    TestClient client(server.port());
    client.signOnWithContext(kClerk);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    int calls = 0;
    while (std::chrono::steady_clock::now() < until) {
        xwb::Reply reply = client.call("XWB IM HERE");
        ASSERT_EQ(reply.data, "1") << "after " << calls << " calls";
        ++calls;
    }
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(client.closesSilently());
}

TEST(Connection, SlowlyArrivingMessageIsNotCutOff)
{
    server::Config config = TestServer::defaultConfig();
    config.inMessageTimeout = std::chrono::milliseconds(60000);
    TestServer server(config);
    TestClient client(server.port());
    ASSERT_TRUE(client.connect());
    for (char byte : kImHere)
        client.sendRaw(std::string(1, byte));
    xwb::Reply reply;
    ASSERT_EQ(client.read(reply), ReadOutcome::Reply);
    EXPECT_EQ(reply.data, "1");
}

TEST(Connection, SessionsBeyondTheCapAreRejected)
{
    server::Config config = TestServer::defaultConfig();
    config.maxSessions = 1;
    TestServer server(config);
    // Signed on: a session that has not would give its place up to the newcomer.
    auto first = std::make_unique<TestClient>(server.port());
    first->signOnWithContext(kClerk);
    {
        TestClient second(server.port());
        EXPECT_EQ(second.exchange(kBdkConnect).data, "reject");
        EXPECT_TRUE(second.closesSilently());
    }
    EXPECT_EQ(first->exchange(kFramedBye).data, "#BYE#");
    EXPECT_TRUE(first->closesSilently());
    // The freed place is given to the next connection once the server has let go of both.
    for (int i = 0; i < 5000 && server.listener().sessionCount() != 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server.listener().sessionCount(), 0u);
    TestClient third(server.port());
    EXPECT_TRUE(third.connect());
}

TEST(Connection, StopClosesLiveSessions)
{
    TestServer server;
    TestClient client(server.port());
    ASSERT_TRUE(client.connect());
    server.listener().stop();
    EXPECT_TRUE(client.closesSilently());
    server.listener().wait();
}

} // namespace

namespace {

struct ExactCase {
    const char* label;
    std::string request;
    std::string reply; // every byte of the frame
};

class ExactFrames : public ::testing::TestWithParam<ExactCase> { };

// The frames VistA's own listener sends for these requests, byte for byte.
TEST_P(ExactFrames, MatchVistA)
{
    TestServer server;
    TestClient client(server.port());
    client.exchange(kBdkConnect);
    EXPECT_EQ(client.lastRaw(), std::string("\0\0accept\x04", 9));
    client.exchange(GetParam().request);
    EXPECT_EQ(client.lastRaw(), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Connection, ExactFrames,
    ::testing::Values(ExactCase { "imHere", kImHere,
                          std::string("\0\0"
                                      "1\x04",
                              4) },
        ExactCase { "imHereNoEmptyParam",
            std::string("[XWB]11302\x01"
                        "0\x0bXWB IM HERE5\x04"),
            std::string("\0\0"
                        "1\x04",
                4) },
        ExactCase { "brokerInfo",
            std::string("[XWB]11302\x01"
                        "0\x13XWB GET BROKER INFO54f\x04"),
            std::string("\0\0"
                        "180\r\n\x04",
                8) },
        ExactCase { "regBeforeSignOn",
            std::string("[XWB]11302\x01"
                        "0\x0bQZ REG MAIN54f\x04"),
            std::string(")Application context has not been created!\0\x04", 44) },
        ExactCase { "unknownRpc",
            std::string("[XWB]11302\x01"
                        "0\x0eZZ NO SUCH RPC54f\x04"),
            std::string(">Remote Procedure 'ZZ NO SUCH RPC' doesn't exist on the server.\0\x04", 65) },
        ExactCase { "userInfoBeforeSignOn",
            std::string("[XWB]11302\x01"
                        "0\x11XUS GET USER INFO54f\x04"),
            std::string("\x16User not fully sign-on") + '\0' + "0\r\nunk\r\nunk\r\nunk\r\nunk\r\nunk\r\nunk\r\n\x04" },
        ExactCase { "framedBye", kFramedBye, std::string("\0\0#BYE#\x04", 8) },
        ExactCase { "bareBye", "#BYE#", std::string("\0\0#BYE#\x04", 8) }),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace
