// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_net/harness.h"

#include "server/registration.h"
#include "xwb/cipher.h"

#include <gtest/gtest.h>

using namespace servertest;
using Lines = std::vector<std::string>;

namespace {

const std::string kNoContext = "Application context has not been created!";
const std::string kNotValid = "Not a valid ACCESS CODE/VERIFY CODE pair.";
const std::string kLocked = "Device/IP address is locked due to too many invalid signon attempts.";
const std::string kCodeLocked
    = "This ACCESS CODE is locked on this device/IP address due to too many invalid signon attempts.";
const std::string kMustChange = "VERIFY CODE must be changed before continued use.";

enum class State { Connected, ContextBeforeSignOn, SignedOn, NoContext, Registration, AfterRefusedContext };

void reach(TestClient& client, State state)
{
    if (state == State::Connected || state == State::ContextBeforeSignOn) {
        ASSERT_TRUE(client.connect());
        if (state == State::ContextBeforeSignOn) {
            ASSERT_EQ(client.createContext("QZ PATIENT REGISTRATION").data, "1");
        }
        return;
    }
    ASSERT_NE(client.signOn(kClerk.access, kClerk.verify)[0], "0");
    if (state == State::NoContext) {
        ASSERT_EQ(client.createContext("").data, "1");
    }
    if (state == State::Registration || state == State::AfterRefusedContext) {
        ASSERT_EQ(client.createContext("QZ PATIENT REGISTRATION").data, "1");
    }
    if (state == State::AfterRefusedContext) {
        ASSERT_NE(client.createContext("QZ NO SUCH OPTION").security, "");
    }
}

struct OrderCase {
    const char* label;
    State state;
    const char* rpc;
    std::string refusal; // empty: the call is answered
};

class OrderRules : public ::testing::TestWithParam<OrderCase> { };

TEST_P(OrderRules, RefuseOrAnswer)
{
    TestServer server;
    TestClient client(server.port());
    reach(client, GetParam().state);
    xwb::Reply reply = client.call(GetParam().rpc);
    EXPECT_EQ(reply.security, GetParam().refusal);
    if (!GetParam().refusal.empty()) {
        EXPECT_EQ(reply.data, "");
    }
}

const std::string kNotRegistered
    = "The remote procedure XUS DIVISION GET is not registered to the option QZ PATIENT REGISTRATION.";

INSTANTIATE_TEST_SUITE_P(SignOn, OrderRules,
    ::testing::Values(OrderCase { "regBeforeSignOn", State::Connected, "QZ REG MAIN", kNoContext },
        OrderCase { "setupBeforeSignOn", State::Connected, "XUS SIGNON SETUP", "" },
        OrderCase { "introBeforeSignOn", State::Connected, "XUS INTRO MSG", "" },
        OrderCase { "divisionBeforeSignOn", State::Connected, "XUS DIVISION GET", "" },
        OrderCase { "imHereBeforeSignOn", State::Connected, "XWB IM HERE", "" },
        OrderCase { "unknownBeforeSignOn", State::Connected, "ZZ NO SUCH RPC",
            "Remote Procedure 'ZZ NO SUCH RPC' doesn't exist on the server." },
        OrderCase { "regAfterEarlyContext", State::ContextBeforeSignOn, "QZ REG MAIN", kNoContext },
        OrderCase { "regInSignonContext", State::SignedOn, "QZ REG MAIN", kNoContext },
        OrderCase { "divisionInSignonContext", State::SignedOn, "XUS DIVISION GET", "" },
        OrderCase { "brokerInfoInSignonContext", State::SignedOn, "XWB GET BROKER INFO", "" },
        OrderCase { "regWithoutContext", State::NoContext, "QZ REG MAIN", kNoContext },
        OrderCase { "introWithoutContext", State::NoContext, "XUS INTRO MSG", kNoContext },
        OrderCase { "userInfoWithoutContext", State::NoContext, "XUS GET USER INFO", "" },
        OrderCase { "imHereWithoutContext", State::NoContext, "XWB IM HERE", "" },
        OrderCase { "regInContext", State::Registration, "QZ REG MAIN", "" },
        OrderCase { "divisionInContext", State::Registration, "XUS DIVISION GET", kNotRegistered },
        OrderCase { "brokerInfoInContext", State::Registration, "XWB GET BROKER INFO", "" },
        OrderCase { "userInfoInContext", State::Registration, "XUS GET USER INFO", "" },
        OrderCase { "unknownRegInContext", State::Registration, "QZ REG NO SUCH",
            "Remote Procedure 'QZ REG NO SUCH' doesn't exist on the server." },
        OrderCase { "regAfterRefusedContext", State::AfterRefusedContext, "QZ REG MAIN", kNoContext }),
    [](const auto& row) { return std::string(row.param.label); });

TEST(SignOn, LayoutsBeforeSignOn)
{
    TestServer server;
    TestClient client(server.port());
    ASSERT_TRUE(client.connect());
    Lines setup = lines(client.call("XUS SIGNON SETUP"));
    ASSERT_EQ(setup.size(), 8u);
    EXPECT_EQ(setup[4], "5");
    EXPECT_EQ(setup[5], "0");
    EXPECT_EQ(lines(client.call("XUS INTRO MSG")), (Lines { "Zelworks test server", "Test data only." }));
    xwb::Reply info = client.call("XUS GET USER INFO");
    EXPECT_EQ(info.security, "User not fully sign-on");
    EXPECT_EQ(lines(info), (Lines { "0", "unk", "unk", "unk", "unk", "unk", "unk" }));
    EXPECT_EQ(lines(client.call("XUS DIVISION GET")), Lines { "0" });
    EXPECT_EQ(client.call("XUS DIVISION SET", { literal("500") }).data, "1");
    EXPECT_EQ(client.call("XUS DIVISION SET", { literal("999") }).data, "0");
    EXPECT_EQ(client.call("XUS CVC", { literal("a^b^c") }).data, "99\r\n");
}

TEST(SignOn, SuccessfulSignOnAndUserInfo)
{
    TestServer server;
    for (int round = 0; round < 2; ++round) {
        TestClient client(server.port());
        Lines av = client.signOn(kClerk.access, kClerk.verify);
        ASSERT_GE(av.size(), 7u);
        EXPECT_NE(av[0], "0");
        EXPECT_EQ((Lines { av.begin() + 1, av.begin() + 6 }), (Lines { "0", "0", "", "0", "0" }));
        EXPECT_NE(av[6].find("CLERK,CAROL"), std::string::npos) << av[6];
        const bool mentionsLastSignOn = av.size() > 7 && av[7].find("You last signed on today") != std::string::npos;
        EXPECT_EQ(mentionsLastSignOn, round == 1);
        Lines info = lines(client.call("XUS GET USER INFO"));
        ASSERT_GE(info.size(), 8u);
        EXPECT_EQ(info[0], av[0]);
        EXPECT_EQ(info[1], "CLERK,CAROL");
        EXPECT_EQ(info[2], "CAROL CLERK");
        EXPECT_EQ(info[3], "1^ZELWORKS DEMO^500");
    }
}

TEST(SignOn, ReferenceAndStreamParametersAreRefused)
{
    TestServer server;
    TestClient client(server.port());
    client.signOnWithContext(kClerk);
    xwb::Reply reference = client.exchange(std::string("[XWB]11302\x01"
                                                       "0\x0bQZ REG MAIN51003DUZf\x04"));
    EXPECT_NE(reference.security.find("Reference parameters"), std::string::npos) << reference.security;
    xwb::Reply stream = client.exchange(std::string("[XWB]11302\x01"
                                                    "0\x0bQZ REG MAIN55003abcf\x04"));
    EXPECT_NE(stream.security.find("Stream parameters"), std::string::npos) << stream.security;
    EXPECT_EQ(client.call("XWB IM HERE").data, "1");
}

TEST(Context, UnknownContextIsRefusedInBothSegmentsAndDropsTheOpenOne)
{
    TestServer server;
    TestClient client(server.port());
    client.signOnWithContext(kClerk);
    xwb::Reply refused = client.createContext("QZ NO SUCH OPTION");
    EXPECT_EQ(refused.security, "The context 'QZ NO SUCH OPTION' does not exist on server.");
    EXPECT_EQ(refused.data, refused.security);
    EXPECT_EQ(client.call("QZ REG MAIN").security, kNoContext);
    EXPECT_EQ(client.createContext("QZ PATIENT REGISTRATION").data, "1");
    EXPECT_EQ(client.call("QZ REG MAIN").security, "");
}

TEST(Context, DisabledUserIsRefusedAtSignOn)
{
    TestServer server;
    TestClient client(server.port());
    EXPECT_EQ(client.signOn(kDisabled.access, kDisabled.verify),
        (Lines { "0", "1", "0", "No access allowed for this user.", "0", "0" }));
    EXPECT_EQ(client.call("XUS GET USER INFO").security, "User not fully sign-on");
    EXPECT_EQ(client.createContext("QZ PATIENT REGISTRATION").data, "1") << "VistA answers 1 before sign-on";
    EXPECT_EQ(client.call("QZ REG MAIN").security, kNoContext);
    // Wrong codes for a disabled user look like anyone's wrong codes.
    TestClient guess(server.port());
    EXPECT_EQ(guess.signOn(kDisabled.access, "wrong!Code1")[3], kNotValid);
}

TEST(Context, ManagerOnlyCallsRefuseClerks)
{
    const Lines managerOnly = { "QZ REG GRP LIST", "QZ REG FLD BY GRP", "QZ REG AHF", "QZ REG MU", "QZ REG TM",
        "QZ REG TFILE", "QZ REG UL", "QZ REG MANUL" };
    TestServer server;
    TestClient clerk(server.port());
    clerk.signOnWithContext(kClerk);
    TestClient manager(server.port());
    manager.signOnWithContext(kManager);
    for (const auto& name : managerOnly) {
        ASSERT_TRUE(server::isManagerOnly(name)) << name;
        xwb::Reply refused = clerk.call(name);
        EXPECT_EQ(refused.security, "User CLERK,CAROL does not hold the manager level that " + name + " requires.");
        EXPECT_EQ(refused.data, "");
        xwb::Reply answered = manager.call(name);
        EXPECT_EQ(answered.security.find("manager level"), std::string::npos) << name << ": " << answered.security;
    }
    EXPECT_FALSE(server::isManagerOnly("QZ REG MAIN"));
}

server::Config lockoutConfig()
{
    server::Config config = TestServer::defaultConfig();
    config.lockoutAttempts = 3;
    config.lockoutSeconds = 600;
    config.lockoutAddressAttempts = 6;
    config.lockoutDelay = std::chrono::milliseconds(20);
    config.slowDownMax = std::chrono::milliseconds(50);
    return config;
}

Lines avAttempt(
    TestServer& server, const std::string& access, const std::string& verify, const std::string& from = "127.0.0.1")
{
    TestClient client(server.port(), from);
    return client.signOn(access, verify);
}

const Lines kCodeLockedNow = { "0", "1", "0", kCodeLocked, "0", "0" };
const Lines kCodeLockedBefore = { "0", "0", "0", kCodeLocked, "0", "0" };
const Lines kAddressLockedNow = { "0", "1", "0", kLocked, "0", "0" };
const Lines kAddressLockedBefore = { "0", "0", "0", kLocked, "0", "0" };
const Lines kRefused = { "0", "0", "0", kNotValid, "0", "0" };
const Lines kSignedOn = { "signed on" }; // the first line is a DUZ

TEST(Lockout, LocksTheCodeAtItsAddressAndOpensWhenTheTimeIsUp)
{
    TestServer server(lockoutConfig());
    TestClient client(server.port());
    ASSERT_TRUE(client.connect());
    auto attempt = [&](const std::string& access, const std::string& verify) {
        return client.call("XUS AV CODE", { literal(avCodeText(access, verify)) });
    };
    xwb::Reply wrongVerify = attempt(kClerk.access, "wrong!1");
    EXPECT_EQ(lines(wrongVerify), kRefused);
    xwb::Reply unknownAccess = attempt("nobody.1", "wrong!1");
    EXPECT_EQ(unknownAccess.data, wrongVerify.data) << "an unknown access code must look like a wrong verify code";
    EXPECT_EQ(lines(attempt(kClerk.access, "wrong!2")), kRefused);
    EXPECT_EQ(lines(attempt(kClerk.access, "wrong!3")), kCodeLockedNow);
    EXPECT_EQ(lines(attempt(kClerk.access, kClerk.verify)), kCodeLockedBefore);
    EXPECT_EQ(avAttempt(server, kClerk.access, kClerk.verify), kCodeLockedBefore);
    EXPECT_NE(avAttempt(server, kManager.access, kManager.verify)[0], "0") << "the address itself is not locked";

    server.advanceClock(601);
    Lines opened = avAttempt(server, kClerk.access, kClerk.verify);
    ASSERT_GE(opened.size(), 7u);
    EXPECT_NE(opened[0], "0");
    EXPECT_EQ(opened.back(), "There were 3 unsuccessful attempts since you last signed on.");
}

// Each case on a fresh server: attempts one after another, from the addresses named, and what each is answered.
struct LockoutCase {
    const char* name;
    struct Try {
        const char* from;
        std::string access;
        std::string verify;
        Lines expected; // kSignedOn: any DUZ
    };
    std::vector<Try> tries;
};

class LockoutCases : public ::testing::TestWithParam<LockoutCase> { };

TEST_P(LockoutCases, Answers)
{
    TestServer server(lockoutConfig());
    const auto& tries = GetParam().tries;
    for (std::size_t i = 0; i < tries.size(); ++i) {
        const auto& t = tries[i];
        Lines got = avAttempt(server, t.access, t.verify, t.from);
        if (t.expected == kSignedOn) {
            ASSERT_FALSE(got.empty()) << "try " << i;
            EXPECT_NE(got[0], "0") << "try " << i << ": " << (got.size() > 3 ? got[3] : "");
        } else {
            EXPECT_EQ(got, t.expected) << "try " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SignOn, LockoutCases,
    ::testing::Values(
        // Strangers at other addresses cannot lock a clerk out: no address reaches the limit, and the
        // code alone never locks; the clerk signs on from a workstation of its own.
        LockoutCase { "StrangersElsewhereCannotLockAClerkOut",
            { { "127.0.0.2", kClerk.access, "bad!1", kRefused }, { "127.0.0.3", kClerk.access, "bad!2", kRefused },
                { "127.0.0.4", kClerk.access, "bad!3", kRefused }, { "127.0.0.5", kClerk.access, "bad!4", kRefused },
                { "127.0.0.6", kClerk.access, kClerk.verify, kSignedOn } } },
        // One stranger trying one code locks it only where the stranger is.
        LockoutCase { "OneAddressLocksTheCodeThereOnly",
            { { "127.0.0.2", kClerk.access, "bad!1", kRefused }, { "127.0.0.2", kClerk.access, "bad!2", kRefused },
                { "127.0.0.2", kClerk.access, "bad!3", kCodeLockedNow },
                { "127.0.0.2", kClerk.access, kClerk.verify, kCodeLockedBefore },
                { "127.0.0.3", kClerk.access, kClerk.verify, kSignedOn } } },
        // Guessed codes behind a shared address: the address locks only after many more failures, and
        // then for everyone there; other addresses go on.
        LockoutCase { "SharedAddressLocksAfterManyMore",
            { { "127.0.0.7", "guess.1", "x!1", kRefused }, { "127.0.0.7", "guess.2", "x!2", kRefused },
                { "127.0.0.7", "guess.3", "x!3", kRefused }, { "127.0.0.7", kClerk.access, kClerk.verify, kSignedOn },
                { "127.0.0.7", "guess.4", "x!4", kRefused }, { "127.0.0.7", "guess.5", "x!5", kRefused },
                { "127.0.0.7", "guess.6", "x!6", kAddressLockedNow },
                { "127.0.0.7", kClerk.access, kClerk.verify, kAddressLockedBefore },
                { "127.0.0.8", kClerk.access, kClerk.verify, kSignedOn } } }),
    [](const ::testing::TestParamInfo<LockoutCase>& param) { return std::string(param.param.name); });

std::string cvcText(const std::string& oldCode, const std::string& newCode)
{
    const auto& cipher = xwb::Cipher::standard();
    return cipher.encrypt(oldCode) + "^" + cipher.encrypt(newCode) + "^" + cipher.encrypt(newCode);
}

TEST(VerifyChange, RulesThenChangeCompletesSignOn)
{
    TestServer server;
    TestClient client(server.port());
    EXPECT_EQ(client.signOn(kChanger.access, kChanger.verify), (Lines { "0", "0", "1", kMustChange, "0", "0" }));
    EXPECT_EQ(client.call("QZ REG MAIN").security, kNoContext);
    EXPECT_EQ(client.call("XUS GET USER INFO").security, "User not fully sign-on");

    struct Refusal {
        std::string oldCode, newCode, reason;
    };
    const std::string kRule = "Enter 8-20 characters mixed alphanumeric and punctuation (except '^', ';', ':')";
    const std::vector<Refusal> refusals = {
        { "not!It9", "fresh!Code7", "Sorry that isn't the correct current code" },
        { kChanger.verify, kChanger.verify, "This code is the same as the current one." },
        { kChanger.verify, "sh0rt!", kRule },
        { kChanger.verify, "much!too!long!code!123", kRule },
        { kChanger.verify, "bad;code!77", kRule },
        { kChanger.verify, "lettersonly12", "VERIFY CODE must be a mix of alpha and numerics and punctuation." },
        { kChanger.verify, "my!chris!99", "Name cannot be part of code." },
        { kChanger.verify, kChanger.access, "VERIFY CODE must be different than the ACCESS CODE." },
    };
    for (const auto& r : refusals) {
        Lines answer = lines(client.call("XUS CVC", { literal(cvcText(r.oldCode, r.newCode)) }));
        ASSERT_EQ(answer.size(), 2u) << r.newCode;
        EXPECT_NE(answer[0], "0") << r.newCode;
        EXPECT_EQ(answer[1], r.reason) << r.newCode;
    }
    EXPECT_EQ(lines(client.call("XUS CVC", { literal(cvcText(kChanger.verify, "fresh!Code7")) })), Lines { "0" });
    EXPECT_EQ(client.call("XUS GET USER INFO").security, "");
    EXPECT_EQ(client.createContext("QZ PATIENT REGISTRATION").data, "1");
    EXPECT_EQ(client.call("QZ REG MAIN").security, "");

    EXPECT_EQ(avAttempt(server, kChanger.access, kChanger.verify)[3], kNotValid);
    Lines again = avAttempt(server, kChanger.access, "fresh!Code7");
    EXPECT_NE(again[0], "0");
    EXPECT_EQ(again[2], "0");
}

} // namespace

namespace {

TEST(SignOn, CipherPadIsASetting)
{
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    if (!source)
        source = ZEL_TEST_SOURCE_DIR;
    const std::string padPath = std::string(source) + "/data/xwb-cipher-tables-variant.txt";
    auto variant = xwb::Cipher::fromFile(padPath);
    ASSERT_TRUE(variant) << variant.error();
    server::Config config = TestServer::defaultConfig();
    config.cipherTablePath = padPath;
    TestServer server(config);

    TestClient community(server.port());
    EXPECT_EQ(community.signOn(kClerk.access, kClerk.verify)[3], kNotValid);
    TestClient matching(server.port());
    ASSERT_TRUE(matching.connect());
    Lines av = lines(matching.call(
        "XUS AV CODE", { literal(variant.value().encrypt(std::string(kClerk.access) + ";" + kClerk.verify)) }));
    ASSERT_FALSE(av.empty());
    EXPECT_NE(av[0], "0");

    config.cipherTablePath = std::string(source) + "/data/no-such-pad.txt";
    EXPECT_THROW(TestServer { config }, std::runtime_error);
}

} // namespace
