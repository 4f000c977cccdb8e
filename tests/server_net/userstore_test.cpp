// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_net/harness.h"

#include "server/administrator.h"
#include "server/database.h"
#include "server/signon.h"
#include "server/userstore.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace servertest;

namespace {

class UserStore : public ::testing::Test {
protected:
    UserStore()
        : mDb(freshDatabase())
    {
    }
    server::Database mDb;
};

TEST_F(UserStore, AccessKeyIsDeterministicAndSaltBound)
{
    const std::string key = server::accessKey(mDb, "some.code");
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(server::accessKey(mDb, "some.code"), key);
    EXPECT_NE(server::accessKey(mDb, "some.codf"), key);
    server::writeSetting(mDb, "access_salt", "00112233445566778899aabbccddeeff");
    EXPECT_NE(server::accessKey(mDb, "some.code"), key);
    server::writeSetting(mDb, "access_salt", "not hex");
    EXPECT_THROW((void)server::accessKey(mDb, "some.code"), std::runtime_error);
}

TEST_F(UserStore, CodesAreStoredOnlyAsHashes)
{
    const auto duz = server::addUser(mDb, "HASH,HAL", "hal.access7", "hal!verify7", 0, "ADMISSION");
    auto user = server::findUserByDuz(mDb, duz);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->accessKey, server::accessKey(mDb, "hal.access7"));
    EXPECT_EQ(user->verifyHash.find("hal!verify7"), std::string::npos);
    EXPECT_EQ(user->verifyHash.rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(server::checkVerifyCode(user->verifyHash, "hal!verify7"));
    EXPECT_FALSE(server::checkVerifyCode(user->verifyHash, "hal!verify8"));
    EXPECT_FALSE(server::checkVerifyCode("garbage", "hal!verify7"));
    EXPECT_EQ(user->defaultForm, "ADMISSION");
}

TEST_F(UserStore, AddUserRefusesWhatSignOnCouldNotUse)
{
    struct Bad {
        const char* name;
        const char* access;
        const char* verify;
    };
    const std::vector<Bad> bad = {
        { "NOCOMMA", "a.code1", "v!code1" }, { "CARET^X,Y", "a.code1", "v!code1" }, { "OK,NAME", "", "v!code1" },
        { "OK,NAME", "semi;colon", "v!code1" }, { "OK,NAME", "a.code1", "up^arrow" }, { "OK,NAME", "same.1", "same.1" },
        { "OK,NAME", kClerk.access, "v!code1" }, // already held by the clerk
    };
    for (const auto& b : bad)
        EXPECT_THROW(server::addUser(mDb, b.name, b.access, b.verify, 0, ""), std::runtime_error)
            << b.name << " " << b.access;
}

TEST_F(UserStore, UserChangesNeedAnExistingUser)
{
    EXPECT_THROW(server::setUserManager(mDb, 999999, 1), std::runtime_error);
    EXPECT_THROW(server::setUserDisabled(mDb, 999999, true), std::runtime_error);
    EXPECT_THROW(server::setUserCodes(mDb, 999999, "x.code12", "Y!code12"), std::runtime_error);
    auto clerk = server::findUsersByName(mDb, kClerk.name);
    ASSERT_EQ(clerk.size(), 1u);
    EXPECT_THROW(server::setUserCodes(mDb, clerk[0].duz, kManager.access, "Y!code12"), std::runtime_error);
    server::setUserCodes(mDb, clerk[0].duz, "new.access1", "new!verify1");
    auto changed = server::findUserByAccessKey(mDb, server::accessKey(mDb, "new.access1"));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->duz, clerk[0].duz);
    EXPECT_TRUE(changed->verifyChange);
    // The verify code the clerk had goes into the history, so it cannot be picked again.
    EXPECT_TRUE(server::verifyCodeUsedBefore(mDb, clerk[0].duz, kClerk.verify));
    EXPECT_FALSE(server::verifyCodeUsedBefore(mDb, clerk[0].duz, "new!verify1"));
}

TEST_F(UserStore, FailuresLockOnlyWithinTheirWindow)
{
    const server::LockPolicy policy { 3, 100, 3 };
    const std::string key = "ip:192.0.2.1";
    std::int64_t now = 1000;
    EXPECT_FALSE(server::recordFailure(mDb, key, policy, now));
    EXPECT_FALSE(server::recordFailure(mDb, key, policy, now + 50));
    // The window of the first failure has run out: counting starts again.
    EXPECT_FALSE(server::recordFailure(mDb, key, policy, now + 101));
    EXPECT_FALSE(server::recordFailure(mDb, key, policy, now + 102));
    EXPECT_FALSE(server::isLocked(mDb, key, policy, now + 102));
    EXPECT_TRUE(server::recordFailure(mDb, key, policy, now + 103));
    EXPECT_TRUE(server::isLocked(mDb, key, policy, now + 103));
    EXPECT_TRUE(server::isLocked(mDb, key, policy, now + 202));
    EXPECT_FALSE(server::isLocked(mDb, key, policy, now + 203));
    EXPECT_FALSE(server::isLocked(mDb, "ip:192.0.2.2", policy, now + 103));
    EXPECT_EQ(server::clearFailures(mDb, key), 3);
    EXPECT_EQ(server::clearFailures(mDb, key), 0);
}

std::int64_t localSeconds(int year, int month, int day, int hour, int minute)
{
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts));
}

TEST(Greeting, NamesTheDayPartLastSignOnAndFailures)
{
    using Lines = std::vector<std::string>;
    const auto morning = localSeconds(2026, 3, 10, 9, 30);
    EXPECT_EQ(server::greetingLines("DOE,JO", "", 0, morning), Lines { "Good morning DOE,JO" });
    EXPECT_EQ(server::greetingLines("DOE,JO", "2026-03-10 08:05:00", 1, morning),
        (Lines { "Good morning DOE,JO", "     You last signed on today at 08:05",
            "There was 1 unsuccessful attempt since you last signed on." }));
    EXPECT_EQ(server::greetingLines("DOE,JO", "2026-03-09 17:45:00", 4, localSeconds(2026, 3, 10, 14, 0)),
        (Lines { "Good afternoon DOE,JO", "     You last signed on yesterday at 17:45",
            "There were 4 unsuccessful attempts since you last signed on." }));
    EXPECT_EQ(server::greetingLines("DOE,JO", "2026-01-02 07:00:00", 0, localSeconds(2026, 3, 10, 20, 0)),
        (Lines { "Good evening DOE,JO", "     You last signed on 2026-01-02 at 07:00" }));
}

// Who an administrative command is recorded for.
TEST(Administrator, TheAuditNamesThePersonAtTheKeyboard)
{
    struct Case {
        const char* what;
        server::AdminIdentity id;
        const char* named; // "" when nobody can be named
    };
    const Case cases[] = {
        { "--by wins", { "carol", "bob", "alice", "zelregd", 110 }, "carol" },
        { "--by is trimmed", { "  carol ", "", "", "root", 0 }, "carol" },
        { "sudo runuser", { "", "bob", "alice", "zelregd", 110 }, "bob" },
        { "the login user", { "", "", "alice", "zelregd", 110 }, "alice" },
        { "a person's own account", { "", "", "", "erin", 1001 }, "erin" },
        { "root itself", { "", "", "", "root", 0 }, "root" },
        { "the service account, nobody behind it", { "", "", "", "zelregd", 110 }, "" },
        { "an unknown account", { "", "", "", "", -1 }, "" },
        { "--by of blanks counts as none", { "   ", "", "", "zelregd", 110 }, "" },
        { "--by with a control character", { "ca\nrol", "bob", "", "root", 0 }, "" },
        { "--by too long", { std::string(65, 'a'), "", "", "root", 0 }, "" },
    };
    for (const Case& c : cases) {
        std::string problem;
        const std::string named = server::administratorName(c.id, problem);
        EXPECT_EQ(named, c.named) << c.what;
        EXPECT_EQ(problem.empty(), !named.empty()) << c.what << ": " << problem;
    }
    std::string problem;
    server::administratorName({ "", "", "", "zelregd", 110 }, problem);
    EXPECT_NE(problem.find("--by NAME"), std::string::npos) << problem;
    EXPECT_EQ(server::vistaName("  Smith,Jo Ann "), "SMITH,JO ANN");
    EXPECT_EQ(server::vistaName("   "), "");
}

} // namespace
