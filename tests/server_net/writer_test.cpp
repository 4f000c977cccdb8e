// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The server's one writer seen from the wire: a server stopped with saves in flight (meant for the ASan run,
// where a job outliving its listener is a report), a sign-on during a stream of saves, a save whose group
// commit fails, and two servers in one process that share nothing.
#include "tests/server_net/harness.h"

#include "server/reg_commit.h"
#include "tests/support/eventually.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace servertest;
using namespace std::chrono_literals;

using zeltest::eventually;

namespace {

using Lines = std::vector<std::string>;

// A new patient's save; `n` makes the name and SSN its own.
xwb::Param newPatient(const std::string& stem, int n)
{
    xwb::Param list { xwb::ParamType::List, {}, {} };
    char ssn[16];
    std::snprintf(ssn, sizeof ssn, "666%06d", n % 1000000);
    std::string letters;
    for (int rest = n; letters.empty() || rest > 0; rest /= 26)
        letters += static_cast<char>('A' + rest % 26);
    list.mult = { { "1", "NAME^.01^" + stem + "," + letters + "^" }, { "2", "SEX^.02^F^" },
        { "3", "DATE OF BIRTH^.03^1/2/1970^" }, { "4", std::string("SOCIAL SECURITY NUMBER^.09^") + ssn + "^" } };
    return list;
}

std::int64_t countRows(const std::string& db, const std::string& sql)
{
    SQLite::Database file(db, SQLite::OPEN_READONLY);
    return file.execAndGet(sql).getInt64();
}

// Stops a server while its sessions are saving back to back, several times over: every session is closed, no
// job of the writer outlives the listener, and every save answered is in the file.
TEST(Writer, StopsWithSavesInFlight)
{
    for (int round = 0; round < 4; ++round) {
        auto server = std::make_unique<TestServer>();
        const std::string db = server->dbPath();
        constexpr int kSessions = 6;
        std::atomic<int> answered { 0 };
        std::atomic<int> registered { 0 };
        std::atomic<int> timedOut { 0 };
        std::atomic<int> signedOn { 0 };
        std::vector<std::thread> sessions;
        sessions.reserve(kSessions);
        for (int i = 0; i < kSessions; ++i) {
            sessions.emplace_back([&, i, port = server->port()] {
                TestClient client(port);
                client.signOnWithContext(kClerk);
                ++signedOn;
                for (int k = 0;; ++k) {
                    client.sendRaw(
                        xwb::encodeRpc("QZ REG SAVE", { newPatient("ZZSTOP", round * 100000 + i * 10000 + k) }));
                    xwb::Reply reply;
                    const ReadOutcome outcome = client.read(reply, 20s);
                    if (outcome == ReadOutcome::TimedOut)
                        ++timedOut;
                    if (outcome != ReadOutcome::Reply)
                        return;
                    ++answered;
                    if (reply.data.find("New patient registered") != std::string::npos)
                        ++registered;
                }
            });
        }
        ASSERT_TRUE(eventually([&] { return signedOn.load() == kSessions && answered.load() >= 3 * kSessions; }))
            << answered.load();
        server.reset(); // with saves queued and running
        for (auto& t : sessions)
            t.join();
        EXPECT_EQ(timedOut.load(), 0) << "a session was left open after its server stopped";
        EXPECT_GE(countRows(db, "SELECT COUNT(*) FROM patients WHERE name LIKE 'ZZSTOP,%'"), registered.load());
    }
}

// A clerk signing on while others save back to back gets in; the sign-on's writes do not queue behind the
// saves (the order itself is the writer's test; the time is measured in bench/signon_rush).
TEST(Writer, SignonCompletesDuringAStreamOfSaves)
{
    TestServer server;
    std::atomic<bool> stop { false };
    std::atomic<int> saved { 0 };
    std::vector<std::thread> savers;
    savers.reserve(3);
    for (int i = 0; i < 3; ++i) {
        savers.emplace_back([&, i] {
            TestClient client(server.port());
            client.signOnWithContext(kClerk);
            for (int k = 0; !stop; ++k) {
                client.sendRaw(xwb::encodeRpc("QZ REG SAVE", { newPatient("ZZSTREAM", i * 100000 + k) }));
                xwb::Reply reply;
                if (client.read(reply, 30s) != ReadOutcome::Reply)
                    return;
                ++saved;
            }
        });
    }
    ASSERT_TRUE(eventually([&] { return saved.load() >= 10; }));
    for (int n = 0; n < 5; ++n) {
        TestClient clerk(server.port(), "127.0.0." + std::to_string(20 + n));
        const Lines answer = clerk.signOn(kManager.access, kManager.verify);
        ASSERT_FALSE(answer.empty());
        EXPECT_NE(answer[0], "0") << "sign-on " << n
                                  << " refused during saves: " << (answer.size() > 3 ? answer[3] : "");
    }
    stop = true;
    for (auto& t : savers)
        t.join();
    EXPECT_GT(saved.load(), 10);
}

// Holds the server's writer inside a job until released.
struct WriterHold {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool open = false;

    void hold(server::CommitQueue& writer)
    {
        writer.submit(
            [this](server::Database&) {
                std::unique_lock<std::mutex> lock(mutex);
                arrived = true;
                changed.notify_all();
                changed.wait(lock, [&] { return open; });
                return true;
            },
            {});
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, 30s, [&] { return arrived; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// A save whose group fails at its commit is answered "Not saved", nothing of it is kept, and the session
// forgets what it would have remembered of it: the same save again registers the patient.
TEST(Writer, AFailedGroupCommitAnswersNotSaved)
{
    TestServer server;
    TestClient clerk(server.port());
    clerk.signOnWithContext(kClerk);
    server::CommitQueue& writer = server.listener().writer();
    WriterHold hold;
    hold.hold(writer);
    ASSERT_TRUE(hold.arrived);
    clerk.sendRaw(xwb::encodeRpc("QZ REG SAVE", { newPatient("ZZFAILED", 1) }));
    ASSERT_TRUE(eventually([&] { return writer.waiting() == 1; }));
    // Shares the save's group and breaks a deferred foreign key, which only the commit checks.
    writer.submit(
        [](server::Database& db) {
            db.db().exec("PRAGMA defer_foreign_keys = ON");
            db.db().exec("INSERT INTO forms (name, owner) VALUES ('poison', 987654321)");
            return true;
        },
        {});
    hold.release();
    xwb::Reply refused;
    ASSERT_EQ(clerk.read(refused, 30s), ReadOutcome::Reply);
    EXPECT_EQ(refused.security.rfind("Not saved: QZ REG SAVE could not be completed", 0), 0u) << refused.security;
    EXPECT_EQ(refused.security.find("FOREIGN KEY"), std::string::npos) << "the fault's detail is for the log";
    EXPECT_EQ(countRows(server.dbPath(), "SELECT COUNT(*) FROM patients WHERE name = 'ZZFAILED,B'"), 0);

    const xwb::Reply again = clerk.call("QZ REG SAVE", { newPatient("ZZFAILED", 1) });
    EXPECT_EQ(again.security, "");
    EXPECT_NE(again.data.find("New patient registered"), std::string::npos) << again.data;
    EXPECT_EQ(countRows(server.dbPath(), "SELECT COUNT(*) FROM patients WHERE name = 'ZZFAILED,B'"), 1);
}

// Two servers in one process keep their own sign-on throttles: the once-a-minute audit of a locked address's
// refusals in one does not silence it in the other.
TEST(Writer, TwoServersShareNoThrottle)
{
    server::Config config = TestServer::defaultConfig();
    config.lockoutAttempts = 3;
    config.lockoutDelay = std::chrono::milliseconds(0);
    TestServer first(config);
    TestServer second(config);
    for (TestServer* server : { &first, &second }) {
        for (int i = 0; i < 4; ++i) {
            TestClient client(server->port(), "127.0.0.9");
            client.signOn(kClerk.access, "wrong!Code" + std::to_string(i));
        }
        for (int i = 0; i < 2; ++i) {
            TestClient client(server->port(), "127.0.0.9");
            client.signOn(kClerk.access, kClerk.verify);
        }
    }
    for (TestServer* server : { &first, &second }) {
        EXPECT_EQ(countRows(server->dbPath(),
                      "SELECT COUNT(*) FROM security_audit WHERE address = '127.0.0.9' AND detail LIKE 'locked (%'"),
            1)
            << server->dbPath();
    }
}

} // namespace
