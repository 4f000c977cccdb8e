// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_net/harness.h"

#include "server/config.h"
#include "server/database.h"
#include "server/securityaudit.h"
#include "server/signon.h"
#include "server/userstore.h"
#include "xwb/cipher.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace servertest;
using Lines = std::vector<std::string>;

namespace {

const std::string kNoContext = "Application context has not been created!";
const std::string kNotValid = "Not a valid ACCESS CODE/VERIFY CODE pair.";
const std::string kCodeLocked
    = "This ACCESS CODE is locked on this device/IP address due to too many invalid signon attempts.";
const std::string kMustChange = "VERIFY CODE must be changed before continued use.";
const Lines kChangeRequired = { "0", "0", "1", kMustChange, "0", "0" };

server::Config lockoutConfig()
{
    server::Config config = TestServer::defaultConfig();
    config.lockoutAttempts = 3;
    config.lockoutSeconds = 600;
    config.lockoutDelay = std::chrono::milliseconds(20);
    config.slowDownMax = std::chrono::milliseconds(50);
    config.workerThreads = 8;
    config.hashConcurrency = 8;
    return config;
}

std::int64_t duzOf(const std::string& dbPath, const TestUser& user)
{
    server::Database db(dbPath);
    return server::findUsersByName(db, user.name).at(0).duz;
}

std::string cvcText(const std::string& oldCode, const std::string& newCode, const std::string& confirm)
{
    const auto& cipher = xwb::Cipher::standard();
    return cipher.encrypt(oldCode) + "^" + cipher.encrypt(newCode) + "^" + cipher.encrypt(confirm);
}

Lines changeCode(TestClient& client, const std::string& oldCode, const std::string& newCode)
{
    return lines(client.call("XUS CVC", { literal(cvcText(oldCode, newCode, newCode)) }));
}

TEST(LockoutBurst, ParallelGuessesFromOneAddressNeverSignOnPastTheLimit)
{
    TestServer server(lockoutConfig());
    // At the real cost every check takes milliseconds, which is the window the guesses race in.
    const TestUser ben { "BURST,BEN", "burst.ben1", "Burst!Ben1" };
    {
        server::Database db(server.dbPath());
        server::setHashCost(db, server::HashCost::standard());
        server::addUser(db, ben.name, ben.access, ben.verify, 0, "");
    }
    for (int round = 0; round < 3; ++round) {
        const std::string from = "127.0.0." + std::to_string(20 + round);
        // Every connection is ready before the guesses go out, so they arrive together.
        std::vector<std::unique_ptr<TestClient>> guessers;
        for (int i = 0; i < 11; ++i) {
            guessers.push_back(std::make_unique<TestClient>(server.port(), from));
            ASSERT_TRUE(guessers.back()->connect());
        }
        std::vector<std::future<Lines>> answers;
        for (int i = 0; i < 11; ++i) {
            TestClient* client = guessers[static_cast<std::size_t>(i)].get();
            const std::string guess = "wrong!Guess" + std::to_string(i);
            answers.push_back(std::async(std::launch::async, [client, guess, &ben] {
                return lines(client->call("XUS AV CODE", { literal(avCodeText(ben.access, guess)) }));
            }));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        TestClient right(server.port(), from);
        const Lines rightAnswer = right.signOn(ben.access, ben.verify);

        int judged = 0, trips = 0;
        for (auto& answer : answers) {
            const Lines got = answer.get();
            ASSERT_EQ(got.size(), 6u);
            EXPECT_EQ(got[0], "0");
            judged += got[3] == kNotValid ? 1 : 0;
            trips += got[1] == "1" ? 1 : 0;
        }
        EXPECT_EQ(judged, 2) << "round " << round;
        EXPECT_EQ(trips, 1) << "round " << round;
        EXPECT_EQ(rightAnswer, (Lines { "0", "0", "0", kCodeLocked, "0", "0" })) << "round " << round;
        server.advanceClock(601);
    }
}

TEST(LockoutBurst, WrongCurrentCodesInAVerifyChangeCount)
{
    TestServer server(lockoutConfig());
    TestClient client(server.port());
    ASSERT_EQ(client.signOn(kChanger.access, kChanger.verify), kChangeRequired);
    EXPECT_EQ(
        changeCode(client, "guess!One1", "Fresh!Code7"), (Lines { "1", "Sorry that isn't the correct current code" }));
    EXPECT_EQ(
        changeCode(client, "guess!Two2", "Fresh!Code7"), (Lines { "1", "Sorry that isn't the correct current code" }));
    // The answer says what is locked: this access code at this address, not the address.
    EXPECT_EQ(changeCode(client, "guess!Three3", "Fresh!Code7"), (Lines { "99", kCodeLocked }));
    // The pending sign-on is gone, and the code stays locked at this address; from another the user signs on.
    EXPECT_EQ(changeCode(client, kChanger.verify, "Fresh!Code7"), Lines { "99" });
    TestClient again(server.port());
    EXPECT_EQ(again.signOn(kChanger.access, kChanger.verify)[3], kCodeLocked);
    TestClient other(server.port(), "127.0.0.30");
    EXPECT_EQ(other.signOn(kChanger.access, kChanger.verify), kChangeRequired);
    EXPECT_EQ(changeCode(other, kChanger.verify, "Fresh!Code7"), Lines { "0" });
}

// The access code alone never locks; past Kernel's limit its wrong answers wait longer each time, whichever
// address sends them, and a right answer never waits. The table is the wait of each attempt in turn.
TEST(Lockout, WrongAnswersForOneCodeWaitLongerFromAnyAddress)
{
    server::Config config = TestServer::defaultConfig();
    config.lockoutAttempts = 3;
    config.lockoutAddressAttempts = 100;
    config.lockoutDelay = std::chrono::milliseconds(20);
    config.slowDownMax = std::chrono::milliseconds(8000);
    config.clock = [] { return std::int64_t { 1000000 }; };
    server::Database db(freshDatabase());
    const server::SiteSettings site = server::loadSiteSettings(db, config);
    server::SignonShared shared(2);
    struct Try {
        const char* from;
        const char* verify;
        long waitMs;
        const char* line3;
    };
    const std::vector<Try> tries = {
        { "127.0.0.2", "bad!1", 0, kNotValid.c_str() },
        { "127.0.0.3", "bad!2", 0, kNotValid.c_str() },
        { "127.0.0.4", "bad!3", 1000, kNotValid.c_str() }, // the code's third failure, from anywhere
        { "127.0.0.5", "bad!4", 2000, kNotValid.c_str() },
        { "127.0.0.5", "bad!5", 4000, kNotValid.c_str() },
        { "127.0.0.5", "bad!6", 8000, kCodeLocked.c_str() }, // the third there locks the code there
        { "127.0.0.6", "bad!7", 8000, kNotValid.c_str() },
        { "127.0.0.7", kClerk.verify, 0, "" },
    };
    for (std::size_t i = 0; i < tries.size(); ++i) {
        server::SessionState state;
        state.peerAddress = tries[i].from;
        server::CallContext context { db, config, site, xwb::Cipher::standard(), state, shared };
        xwb::Request request;
        request.name = "XUS AV CODE";
        request.params = { literal(avCodeText(kClerk.access, tries[i].verify)) };
        const server::CallOutcome outcome = server::handleCall(context, request);
        xwb::Reply reply;
        ASSERT_EQ(xwb::decodeReply(outcome.frame, reply).status, xwb::DecodeStatus::Complete) << "try " << i;
        const Lines got = lines(reply);
        ASSERT_GE(got.size(), 4u) << "try " << i;
        EXPECT_EQ(got[3], tries[i].line3) << "try " << i;
        EXPECT_EQ(outcome.delay.count(), tries[i].waitMs) << "try " << i;
    }
}

// A wrong answer past the code's limit keeps the code's sign-on turn while it waits, so guesses at it from many
// addresses are judged no faster; the clerk at a workstation where the code was right before does not wait
// behind them, one at a new workstation does, and stopping the server gives every held turn back.
TEST(Lockout, AClerkAtAKnownPlaceDoesNotWaitBehindGuessesFromElsewhere)
{
    server::Config config = lockoutConfig();
    config.slowDownMax = std::chrono::seconds(60);
    auto server = std::make_unique<TestServer>(config);
    {
        TestClient desk(server->port(), "127.0.0.50");
        ASSERT_NE(desk.signOn(kClerk.access, kClerk.verify)[0], "0");
    }
    // Guessing from elsewhere has already slowed the code down as far as it goes.
    std::string codeKey;
    {
        server::Database db(server->dbPath());
        codeKey = "ac:" + server::accessKey(db, kClerk.access);
        SQLite::Statement insert(
            db.db(), "INSERT INTO lockouts (key, failures, pending, locked_until) VALUES (?, 20, 0, ?)");
        insert.bind(1, codeKey);
        insert.bind(2, server::systemSeconds() + 3600);
        insert.exec();
    }
    TestClient stranger(server->port(), "127.0.0.51");
    ASSERT_TRUE(stranger.connect());
    stranger.sendRaw(xwb::encodeRpc("XUS AV CODE", { literal(avCodeText(kClerk.access, "guess!Ed1")) }));
    auto failures = [&] {
        server::Database db(server->dbPath());
        SQLite::Statement query(db.db(), "SELECT failures FROM lockouts WHERE key = ?");
        query.bind(1, codeKey);
        return query.executeStep() ? query.getColumn(0).getInt() : 0;
    };
    for (int i = 0; i < 1000 && failures() < 21; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(failures(), 21) << "the stranger's guess was never judged";

    TestClient desk(server->port(), "127.0.0.50");
    EXPECT_NE(desk.signOn(kClerk.access, kClerk.verify)[0], "0") << "the clerk at the desk waited for the guess";
    TestClient fresh(server->port(), "127.0.0.52");
    ASSERT_TRUE(fresh.connect());
    fresh.sendRaw(xwb::encodeRpc("XUS AV CODE", { literal(avCodeText(kClerk.access, kClerk.verify)) }));
    xwb::Reply early;
    EXPECT_EQ(fresh.read(early, std::chrono::seconds(2)), ReadOutcome::TimedOut)
        << "a new workstation did not wait for the code's turn";

    const auto stopping = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(30)) << "stop waited for a held turn";
}

TEST(Rights, DisablingOrDemotingTakesHoldAtTheNextCall)
{
    TestServer server;
    TestClient clerk(server.port());
    clerk.signOnWithContext(kClerk);
    TestClient manager(server.port());
    manager.signOnWithContext(kManager);
    ASSERT_EQ(manager.call("QZ REG UL").security, "");
    {
        server::Database db(server.dbPath());
        server::setUserDisabled(db, duzOf(server.dbPath(), kClerk), true);
        server::setUserManager(db, duzOf(server.dbPath(), kManager), 0);
    }
    EXPECT_EQ(clerk.call("XWB IM HERE").data, "1") << "the keep-alive reads no rights";
    EXPECT_EQ(clerk.call("QZ REG MAIN").security, "No access allowed for this user.");
    EXPECT_EQ(clerk.call("QZ REG MAIN").security, kNoContext) << "a disabled user is signed off";
    EXPECT_EQ(clerk.call("XUS GET USER INFO").security, "User not fully sign-on");
    {
        server::Database db(server.dbPath());
        const auto events = server::securityEvents(db, 1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event, "signed off");
        EXPECT_EQ(events[0].duz, duzOf(server.dbPath(), kClerk));
    }
    EXPECT_EQ(manager.call("QZ REG UL").security,
        "User MANAGER,MIKE does not hold the manager level that QZ REG UL requires.");
    EXPECT_EQ(manager.call("QZ REG MAIN").security, "");
    {
        server::Database db(server.dbPath());
        server::setUserManager(db, duzOf(server.dbPath(), kManager), 1);
    }
    EXPECT_EQ(manager.call("QZ REG UL").security, "");
}

TEST(Expiry, AnOldVerifyCodeMustBeChanged)
{
    TestServer server;
    {
        TestClient fresh(server.port());
        EXPECT_NE(fresh.signOn(kClerk.access, kClerk.verify)[0], "0");
    }
    server.advanceClock(std::int64_t { 89 } * 86400);
    {
        TestClient stillFresh(server.port());
        EXPECT_NE(stillFresh.signOn(kClerk.access, kClerk.verify)[0], "0");
    }
    server.advanceClock(std::int64_t { 2 } * 86400);
    TestClient client(server.port());
    EXPECT_EQ(client.signOn(kClerk.access, kClerk.verify), kChangeRequired);
    EXPECT_EQ(client.call("QZ REG MAIN").security, kNoContext);
    ASSERT_EQ(changeCode(client, kClerk.verify, "Renewed!Code1"), Lines { "0" });
    EXPECT_EQ(client.createContext("QZ PATIENT REGISTRATION").data, "1");
    TestClient next(server.port());
    EXPECT_NE(next.signOn(kClerk.access, "Renewed!Code1")[0], "0") << "the new code's lifetime starts now";
}

TEST(Expiry, ASiteMayTurnItOffAndUsersFromBeforeStartCountingAtSignOn)
{
    server::Config config = TestServer::defaultConfig();
    config.verifyDays = 0;
    TestServer never(config);
    never.advanceClock(std::int64_t { 400 } * 86400);
    TestClient client(never.port());
    EXPECT_NE(client.signOn(kClerk.access, kClerk.verify)[0], "0");

    TestServer server;
    {
        server::Database db(server.dbPath());
        db.db().exec("UPDATE users SET verify_set_at = NULL");
    }
    server.advanceClock(std::int64_t { 400 } * 86400);
    TestClient old(server.port());
    EXPECT_NE(old.signOn(kClerk.access, kClerk.verify)[0], "0") << "no date: the code is not taken as expired";
    server.advanceClock(std::int64_t { 91 } * 86400);
    TestClient later(server.port());
    EXPECT_EQ(later.signOn(kClerk.access, kClerk.verify), kChangeRequired);
}

TEST(VerifyChange, EarlierCodesAndAMismatchedConfirmationAreRefused)
{
    TestServer server;
    TestClient client(server.port());
    ASSERT_EQ(client.signOn(kChanger.access, kChanger.verify), kChangeRequired);
    Lines mismatch = lines(client.call("XUS CVC", { literal(cvcText(kChanger.verify, "First!Code1", "First!Code2")) }));
    ASSERT_EQ(mismatch.size(), 2u);
    EXPECT_EQ(mismatch[0], "2");
    ASSERT_EQ(changeCode(client, kChanger.verify, "First!Code1"), Lines { "0" });
    ASSERT_EQ(changeCode(client, "First!Code1", "Second!Code2"), Lines { "0" }) << "a signed-on user may change too";
    EXPECT_EQ(changeCode(client, "Second!Code2", kChanger.verify),
        (Lines { "2", "This has been used previously as the VERIFY CODE." }));
    EXPECT_EQ(changeCode(client, "Second!Code2", "First!Code1"),
        (Lines { "2", "This has been used previously as the VERIFY CODE." }));
    // Five changes later the first code may come back.
    std::string current = "Second!Code2";
    for (int i = 3; i <= 7; ++i) {
        const std::string next = "Next!Code" + std::to_string(i);
        ASSERT_EQ(changeCode(client, current, next), Lines { "0" }) << next;
        current = next;
    }
    EXPECT_EQ(changeCode(client, current, "First!Code1"), Lines { "0" });
}

// Disabled between the answer that asks for a new code and the change itself: nothing is changed, nobody is
// signed on, and the refusal is audited.
TEST(VerifyChange, AUserDisabledBeforeTheChangeIsRefused)
{
    TestServer server;
    const std::int64_t duz = duzOf(server.dbPath(), kChanger);
    TestClient client(server.port());
    ASSERT_EQ(client.signOn(kChanger.access, kChanger.verify), kChangeRequired);
    {
        server::Database db(server.dbPath());
        server::setUserDisabled(db, duz, true);
    }
    EXPECT_EQ(
        changeCode(client, kChanger.verify, "Changed!Code1"), (Lines { "99", "No access allowed for this user." }));
    EXPECT_EQ(client.call("QZ REG MAIN").security, kNoContext);
    EXPECT_EQ(changeCode(client, kChanger.verify, "Changed!Code1"), Lines { "99" }) << "no sign-on is pending";
    {
        server::Database db(server.dbPath());
        const auto user = server::findUserByDuz(db, duz);
        ASSERT_TRUE(user);
        EXPECT_TRUE(server::checkVerifyCode(user->verifyHash, kChanger.verify)) << "the code was changed";
        EXPECT_TRUE(user->verifyChange) << "the change flag was cleared";
        const auto events = server::securityEvents(db, 50);
        for (const auto& e : events)
            EXPECT_FALSE(e.duz == duz && (e.event == "signon" || e.event == "verify changed")) << e.event;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].event, "verify change refused");
        EXPECT_EQ(events[0].detail, "disabled");
        // Read with the write itself: a user disabled while the change was judged keeps the old code too.
        EXPECT_FALSE(server::setUserVerifyCode(db, duz, "Changed!Code1", server::systemSeconds()));
        EXPECT_TRUE(server::checkVerifyCode(server::findUserByDuz(db, duz)->verifyHash, kChanger.verify));
        server::setUserDisabled(db, duz, false);
    }
    TestClient again(server.port());
    EXPECT_EQ(again.signOn(kChanger.access, kChanger.verify), kChangeRequired);
    EXPECT_EQ(changeCode(again, kChanger.verify, "Changed!Code1"), Lines { "0" });
}

TEST(Audit, SignOnsAndFailuresAreRecordedWithoutCodes)
{
    TestServer server;
    {
        TestClient client(server.port(), "127.0.0.41");
        EXPECT_EQ(client.signOn(kClerk.access, "wrong!Code9")[3], kNotValid);
    }
    {
        TestClient client(server.port(), "127.0.0.42");
        EXPECT_EQ(client.signOn("nobody.code", "wrong!Code9")[3], kNotValid);
    }
    {
        TestClient client(server.port(), "127.0.0.43");
        EXPECT_NE(client.signOn(kClerk.access, kClerk.verify)[0], "0");
    }
    {
        TestClient client(server.port(), "127.0.0.44");
        EXPECT_EQ(client.signOn(kDisabled.access, kDisabled.verify)[1], "1");
    }
    server::Database db(server.dbPath());
    const auto clerk = duzOf(server.dbPath(), kClerk);
    const auto disabled = duzOf(server.dbPath(), kDisabled);
    auto events = server::securityEvents(db, 10);
    ASSERT_EQ(events.size(), 4u);
    auto same = [](const server::SecurityEvent& e, const char* address, std::int64_t duz, const char* event) {
        return e.address == address && e.duz == duz && e.event == event && e.at.size() == 20;
    };
    EXPECT_TRUE(same(events[3], "127.0.0.41", clerk, "signon failed")) << events[3].address << events[3].event;
    EXPECT_TRUE(same(events[2], "127.0.0.42", 0, "signon failed")) << events[2].address << events[2].event;
    EXPECT_TRUE(same(events[1], "127.0.0.43", clerk, "signon")) << events[1].address << events[1].event;
    EXPECT_TRUE(same(events[0], "127.0.0.44", disabled, "signon refused")) << events[0].address << events[0].event;
    SQLite::Statement codes(db.db(),
        "SELECT COUNT(*) FROM security_audit WHERE instr(detail || address || event, ?) OR instr(detail, ?) "
        "OR instr(detail, ?)");
    codes.bind(1, kClerk.access);
    codes.bind(2, "wrong!Code9");
    codes.bind(3, "nobody");
    ASSERT_TRUE(codes.executeStep());
    EXPECT_EQ(codes.getColumn(0).getInt(), 0);
}

} // namespace
