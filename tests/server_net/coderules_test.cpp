// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_net/harness.h"

#include "server/coderules.h"
#include "server/config.h"
#include "server/database.h"
#include "server/lockout.h"
#include "server/signongate.h"
#include "server/userstore.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace servertest;

namespace {

struct RuleCase {
    const char* label;
    std::string code;
    std::string name; // empty: no name rule
    std::string refusal; // empty: accepted
};

class VerifyRules : public ::testing::TestWithParam<RuleCase> { };

TEST_P(VerifyRules, AcceptOrNameTheRule)
{
    const auto& row = GetParam();
    EXPECT_EQ(server::verifyCodeRuleFailure(row.code, row.name).value_or(""), row.refusal);
}

const std::string kLength = server::kVerifyLengthRule;
const std::string kMix = server::kVerifyMixRule;
const std::string kName = server::kVerifyNameRule;

INSTANTIATE_TEST_SUITE_P(Codes, VerifyRules,
    ::testing::Values(RuleCase { "allFour", "Abcd123!", "", "" }, RuleCase { "upperLowerDigit", "Abcdefg1", "", "" },
        RuleCase { "lowerDigitPunct", "abcdef1!", "", "" }, RuleCase { "upperDigitPunct", "ABCDEF1!", "", "" },
        RuleCase { "upperLowerPunct", "Abcdefg!", "", "" }, RuleCase { "spaceIsPunctuation", "abcd 123", "", "" },
        RuleCase { "twentyCharacters", "Abcdefghij123456789!", "", "" },
        RuleCase { "sevenCharacters", "Abc123!", "", kLength },
        RuleCase { "twentyOneCharacters", "Abcdefghij123456789!x", "", kLength },
        RuleCase { "lowerAndDigitsOnly", "abcdefg12", "", kMix }, RuleCase { "lettersOnly", "AbcdEfgh", "", kMix },
        RuleCase { "digitsAndPunctuation", "12345678!", "", kMix }, RuleCase { "caret", "Abc^1234!", "", kLength },
        RuleCase { "semicolon", "Abc;1234!", "", kLength }, RuleCase { "colon", "Abc:1234!", "", kLength },
        RuleCase { "control", std::string("Abc\t1234!"), "", kLength },
        RuleCase { "highByte", std::string("Abc\xe9") + "1234!", "", kLength },
        RuleCase { "nameInside", "my!Chris99", "CHANGER,CHRIS", kName },
        RuleCase { "shortNamePartIsFine", "Al!12345x", "DOE,AL", "" },
        RuleCase { "nameRuleOnlyWhenNamed", "my!Chris99", "", "" }),
    [](const auto& row) { return std::string(row.param.label); });

TEST(AccessRules, LengthAndCharacters)
{
    const struct {
        std::string code;
        bool ok;
    } cases[] = { { "abcdef", true }, { "ABC.12", true }, { "abcdefghij0123456789", true }, { "abcde", false },
        { "abcdefghij0123456789x", false }, { "abc;def", false }, { "abc^def", false }, { "abc:def", false },
        { std::string("abc\x01"
                      "def"),
            false },
        { "", false } };
    for (const auto& c : cases)
        EXPECT_EQ(!server::accessCodeRuleFailure(c.code), c.ok) << c.code;
}

class Lockouts : public ::testing::Test {
protected:
    Lockouts()
        : mPath(freshDatabase())
        , mDb(mPath)
    {
    }
    std::string mPath;
    server::Database mDb;
    const server::LockPolicy mPolicy { 3, 100, 6, std::chrono::milliseconds(8000) };
};

TEST_F(Lockouts, ParallelAttemptsBeyondTheLimitAreRefusedBeforeJudging)
{
    // Twelve attempts from twelve connections at once: each counts itself before hashing, so only as many as
    // the limit allows may go on to be judged, however the threads interleave.
    constexpr int kThreads = 12;
    std::atomic<int> admitted { 0 };
    std::atomic<int> faults { 0 };
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            try {
                server::Database db(mPath);
                if (server::beginAttempt(db, { "ap:KEY@192.0.2.9" }, mPolicy, 1000))
                    ++admitted;
            } catch (const std::exception&) {
                ++faults;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(faults.load(), 0) << "an attempt must never go uncounted because the database was busy";
    EXPECT_EQ(admitted.load(), mPolicy.attempts);
}

TEST_F(Lockouts, RightCodesAfterALockSetMeanwhileAreRefused)
{
    const auto keys = server::attemptLockKeys("192.0.2.1", "KEY");
    ASSERT_TRUE(server::beginAttempt(mDb, keys, mPolicy, 1000));
    // While that attempt was being judged, others locked the access code at this address.
    for (int i = 0; i < mPolicy.attempts; ++i)
        server::recordFailure(mDb, "ap:KEY@192.0.2.1", mPolicy, 1001);
    const auto pass = server::passAttempt(mDb, keys, "ap:KEY@192.0.2.1", mPolicy, 1002);
    EXPECT_FALSE(pass);
    EXPECT_EQ(pass.lockedBy, "ap:KEY@192.0.2.1");
    EXPECT_TRUE(server::isLocked(mDb, "ap:KEY@192.0.2.1", mPolicy, 1002));
}

TEST_F(Lockouts, RightCodesUnderTheLimitClearTheAccessCodeAtTheAddress)
{
    const auto keys = server::attemptLockKeys("192.0.2.1", "KEY");
    for (int i = 0; i < mPolicy.attempts - 1; ++i) {
        ASSERT_TRUE(server::beginAttempt(mDb, keys, mPolicy, 1000 + i));
        EXPECT_FALSE(server::failAttempt(mDb, keys, mPolicy, 1000 + i));
    }
    ASSERT_TRUE(server::beginAttempt(mDb, keys, mPolicy, 1010)) << "the last allowed attempt may still be right";
    EXPECT_EQ(server::passAttempt(mDb, keys, keys[1], mPolicy, 1010).failures, 2);
    ASSERT_TRUE(server::beginAttempt(mDb, keys, mPolicy, 1011));
    EXPECT_EQ(server::passAttempt(mDb, keys, keys[1], mPolicy, 1011).failures, 0);
    // The code's own count stays, so a right sign-on does not let guessing elsewhere start cheap again.
    ASSERT_TRUE(server::beginAttempt(mDb, keys, mPolicy, 1012));
    EXPECT_EQ(server::failAttempt(mDb, keys, mPolicy, 1012).accessFailures, 3);
}

// Kernel's limit holds per access code and address; the address locks only after many more failures; the
// access code alone never locks, however many addresses try it.
TEST_F(Lockouts, EachKeyLocksAtItsOwnLimit)
{
    struct Try {
        const char* address;
        const char* access;
        const char* expected; // "" counted and failed; else the key that locks or refuses it
    };
    const std::vector<Try> tries = {
        { "192.0.2.1", "CLERK", "" },
        { "192.0.2.1", "CLERK", "" },
        { "192.0.2.1", "CLERK", "ap:CLERK@192.0.2.1" }, // Kernel's limit, this code at this address
        { "192.0.2.1", "CLERK", "ap:CLERK@192.0.2.1" }, // refused unjudged
        { "192.0.2.2", "CLERK", "" }, // elsewhere the code is not locked
        { "192.0.2.3", "CLERK", "" },
        { "192.0.2.4", "CLERK", "" },
        { "192.0.2.5", "CLERK", "" },
        { "192.0.2.1", "GUESS1", "" }, // other codes at the locked code's address go on
        { "192.0.2.1", "GUESS2", "" },
        { "192.0.2.1", "GUESS3", "ip:192.0.2.1" }, // the sixth failure there locks the address
        { "192.0.2.1", "OTHER", "ip:192.0.2.1" },
        { "192.0.2.9", "CLERK", "" },
    };
    std::int64_t now = 1000;
    for (std::size_t i = 0; i < tries.size(); ++i) {
        const Try& t = tries[i];
        const auto keys = server::attemptLockKeys(t.address, t.access);
        const auto counted = server::beginAttempt(mDb, keys, mPolicy, ++now);
        if (!counted) {
            EXPECT_EQ(counted.refusedBy, t.expected) << "try " << i;
            continue;
        }
        EXPECT_EQ(server::failAttempt(mDb, keys, mPolicy, now).locked, t.expected) << "try " << i;
    }
    EXPECT_FALSE(server::isLocked(mDb, "ac:CLERK", mPolicy, now));
    EXPECT_TRUE(server::isLocked(mDb, "ip:192.0.2.1", mPolicy, now));
    EXPECT_FALSE(server::isLocked(mDb, "ip:192.0.2.2", mPolicy, now));
}

// The new limits are settings rows like the old ones, and the command line's options win over them.
TEST_F(Lockouts, LimitsComeFromTheSettingsUnlessServeSaysOtherwise)
{
    server::Config config;
    server::SiteSettings site = server::loadSiteSettings(mDb, config);
    EXPECT_EQ(site.lockoutAttempts, 5);
    EXPECT_EQ(site.lockoutAddressAttempts, 50);
    EXPECT_EQ(site.slowDownMax, std::chrono::seconds(30));
    server::writeSetting(mDb, "lockout_address_attempts", "80");
    server::writeSetting(mDb, "slowdown_max_seconds", "12");
    site = server::loadSiteSettings(mDb, config);
    EXPECT_EQ(site.lockoutAddressAttempts, 80);
    EXPECT_EQ(site.slowDownMax, std::chrono::seconds(12));
    config.lockoutAddressAttempts = 7;
    config.slowDownMax = std::chrono::milliseconds(1500);
    site = server::loadSiteSettings(mDb, config);
    EXPECT_EQ(site.lockoutAddressAttempts, 7);
    EXPECT_EQ(site.slowDownMax, std::chrono::milliseconds(1500));
    server::writeSetting(mDb, "slowdown_max_seconds", "soon");
    EXPECT_EQ(server::loadSiteSettings(mDb, server::Config {}).slowDownMax, std::chrono::seconds(30))
        << "a malformed row keeps the default";
}

TEST(LockRules, SlowDownGrowsPastKernelsLimitUpToItsMost)
{
    const server::LockPolicy policy { 3, 100, 6, std::chrono::milliseconds(8000) };
    const std::vector<std::pair<int, long>> cases = { { 0, 0 }, { 2, 0 }, { 3, 1000 }, { 4, 2000 }, { 5, 4000 },
        { 6, 8000 }, { 7, 8000 }, { 500, 8000 }, { 1 << 30, 8000 } };
    for (const auto& [failures, ms] : cases)
        EXPECT_EQ(server::slowDown(failures, policy).count(), ms) << failures << " failures";
}

TEST(LockRules, KeysAndTheirLimits)
{
    const server::LockPolicy policy { 5, 600, 50, std::chrono::milliseconds(30000) };
    EXPECT_EQ(server::attemptLockKeys("10.0.0.1", ""), std::vector<std::string> { "ip:10.0.0.1" });
    const auto keys = server::attemptLockKeys("10.0.0.1", "K");
    ASSERT_EQ(keys, (std::vector<std::string> { "ip:10.0.0.1", "ap:K@10.0.0.1", "ac:K" }));
    const std::vector<std::pair<server::LockScope, int>> expected = { { server::LockScope::Address, 50 },
        { server::LockScope::AccessCodeAtAddress, 5 }, { server::LockScope::AccessCode, 0 } };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(server::lockScope(keys[i]), expected[i].first) << keys[i];
        EXPECT_EQ(server::lockLimit(keys[i], policy), expected[i].second) << keys[i];
    }
}

// A row's window, its lock and the count that never locks, step by step.
TEST(LockRules, RowsCountWithinTheirWindow)
{
    struct Step {
        int limit;
        std::int64_t at;
        bool locks;
        int failures; // after the step
        std::int64_t until;
    };
    const std::vector<Step> steps = {
        { 2, 1000, false, 1, 1100 }, // a window opens
        { 2, 1050, true, 2, 1150 }, // the limit: the lock runs from now
        { 2, 1200, false, 1, 1300 }, // the lock is over: counting starts again
        { 0, 1250, false, 2, 1350 }, // a count that never locks is kept from its last failure
        { 0, 1340, false, 3, 1440 },
    };
    server::LockRow row;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        EXPECT_EQ(server::addFailure(row, s.limit, 100, s.at), s.locks) << "step " << i;
        EXPECT_EQ(row.failures, s.failures) << "step " << i;
        EXPECT_EQ(row.until, s.until) << "step " << i;
    }
    EXPECT_TRUE(server::rowLocked({ 2, 0, 1150 }, 2, 1149));
    EXPECT_FALSE(server::rowLocked({ 2, 0, 1150 }, 2, 1150));
    EXPECT_FALSE(server::rowLocked({ 99, 0, 5000 }, 0, 1000)) << "a count without a limit never locks";
    EXPECT_FALSE(server::rowAdmits({ 1, 1, 5000 }, 2, 1000)) << "an unjudged attempt takes the last place";
    EXPECT_TRUE(server::rowAdmits({ 99, 99, 5000 }, 0, 1000));
}

TEST_F(Lockouts, RowsOfMistypedCodesGoWithTheirLock)
{
    const std::vector<std::string> typo = { "ap:TYPO@192.0.2.3" };
    for (int i = 0; i < mPolicy.attempts; ++i) {
        ASSERT_TRUE(server::beginAttempt(mDb, typo, mPolicy, 1000));
        server::failAttempt(mDb, typo, mPolicy, 1000);
    }
    EXPECT_TRUE(server::isLocked(mDb, typo[0], mPolicy, 1099));
    ASSERT_FALSE(server::beginAttempt(mDb, typo, mPolicy, 1099));
    // The next attempt after the lock, by anyone, takes the dead row away.
    ASSERT_TRUE(server::beginAttempt(mDb, { "ip:192.0.2.3" }, mPolicy, 1101));
    SQLite::Statement rows(mDb.db(), "SELECT COUNT(*) FROM lockouts WHERE key = 'ap:TYPO@192.0.2.3'");
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(rows.getColumn(0).getInt(), 0);
}

TEST(SignonGateOrder, OneAttemptPerKeyAndNoneOvertaken)
{
    server::SignonGate gate;
    std::vector<std::string> started;
    gate.submit({ "ip:A", "ac:1" }, [&] { started.emplace_back("first"); });
    gate.submit({ "ip:A", "ac:2" }, [&] { started.emplace_back("same address"); });
    gate.submit({ "ip:B", "ac:1" }, [&] { started.emplace_back("same code"); });
    gate.submit({ "ip:C", "ac:3" }, [&] { started.emplace_back("other"); });
    gate.submit({ "ip:C", "ac:4" }, [&] { started.emplace_back("behind other"); });
    EXPECT_EQ(started, (std::vector<std::string> { "first", "other" }));
    EXPECT_EQ(gate.waiting(), 3u);
    gate.release({ "ip:A", "ac:1" });
    EXPECT_EQ(started, (std::vector<std::string> { "first", "other", "same address", "same code" }));
    gate.release({ "ip:C", "ac:3" });
    EXPECT_EQ(started.back(), "behind other");
    EXPECT_EQ(gate.waiting(), 0u);
}

} // namespace
