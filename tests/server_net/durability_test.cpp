// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// A real zelregd killed with SIGKILL while sessions save: every save it answered "Saved" is in the file.
#include "tests/server_net/harness.h"

#include "xwb/cipher.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace servertest;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

std::string shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

// `zelregd serve` as a child; the port from its first line of output.
struct ServeProcess {
    pid_t pid = -1;
    unsigned short port = 0;

    explicit ServeProcess(const std::string& db)
    {
        std::string program = ZELREGD_PATH;
        std::vector<std::string> args = { program, "serve", "--db", db, "--port", "0" };
        std::vector<char*> argv;
        argv.reserve(args.size());
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c = 0;
        pollfd p { out[0], POLLIN, 0 };
        while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        const auto colon = line.rfind(':');
        if (line.find("listening on") != std::string::npos && colon != std::string::npos)
            port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
    }
    void kill9()
    {
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
};

} // namespace

TEST(Durability, AcknowledgedSavesSurviveSigkill)
{
    char pattern[] = "/tmp/zelregd-kill-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string db = dir + "/kill.db";
    const std::string init
        = shell(std::string(ZELREGD_PATH) + " init --db " + db + " --demo --cheap-hashes --demo-patients 20 2>&1");
    const auto a = init.find("demo clerk");
    ASSERT_NE(a, std::string::npos) << init;
    const auto accessAt = init.find("access code ", a) + 12;
    const auto verifyAt = init.find(", verify code ", a);
    const std::string access = init.substr(accessAt, verifyAt - accessAt);
    const std::string verify = init.substr(verifyAt + 14, init.find('\n', verifyAt) - verifyAt - 14);
    std::vector<std::int64_t> patients;
    {
        SQLite::Database sql(db, SQLite::OPEN_READONLY);
        SQLite::Statement ids(sql, "SELECT id FROM patients ORDER BY id LIMIT 8");
        while (ids.executeStep())
            patients.push_back(ids.getColumn(0).getInt64());
    }
    ASSERT_EQ(patients.size(), 8u);

    ServeProcess server(db);
    ASSERT_NE(server.port, 0);
    // Each session saves new values for its own patient back to back; the last one answered "Saved" is
    // remembered. The kill comes at a moment nobody chose.
    std::vector<std::atomic<int>> acknowledged(patients.size());
    std::atomic<bool> stop { false };
    std::vector<std::thread> sessions;
    for (std::size_t i = 0; i < patients.size(); ++i) {
        acknowledged[i] = -1;
        sessions.emplace_back([&, i] {
            TestClient client(server.port);
            client.sendRaw(xwb::encodeTcpConnect("127.0.0.1", "kill"));
            xwb::Reply reply;
            if (client.read(reply) != ReadOutcome::Reply || reply.data != "accept")
                return;
            client.sendRaw(xwb::encodeRpc("XUS AV CODE", { literal(avCodeText(access, verify)) }));
            if (client.read(reply) != ReadOutcome::Reply)
                return;
            client.sendRaw(xwb::encodeRpc(
                "XWB CREATE CONTEXT", { literal(xwb::Cipher::standard().encrypt("QZ PATIENT REGISTRATION")) }));
            if (client.read(reply) != ReadOutcome::Reply || reply.data != "1")
                return;
            // A clerk saves a patient loaded first; the saves after it build on what the session wrote.
            client.sendRaw(xwb::encodeRpc("QZ REG GPD", { literal("ADMISSION^" + std::to_string(patients[i]) + "^") }));
            if (client.read(reply) != ReadOutcome::Reply || !reply.security.empty())
                return;
            for (int k = 0; !stop && k < 100000; ++k) {
                xwb::Param list { xwb::ParamType::List, {}, {} };
                list.mult.emplace_back("1",
                    "STREET ADDRESS [LINE 1]^.111^" + std::to_string(k) + " KILL ST " + std::to_string(i) + "^"
                        + std::to_string(patients[i]));
                client.sendRaw(xwb::encodeRpc("QZ REG SAVE", { list }));
                if (client.read(reply, 5s) != ReadOutcome::Reply)
                    return;
                if (reply.data.find("Saved for") == std::string::npos)
                    return;
                acknowledged[i] = k;
            }
        });
    }
    // The kill comes after every session has had a save answered (on a loaded machine signing on takes
    // a while), at a moment after that which nobody chose.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto allSaving = [&] {
        return std::all_of(acknowledged.begin(), acknowledged.end(), [](const std::atomic<int>& k) { return k >= 0; });
    };
    while (!allSaving() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    server.kill9();
    stop = true;
    for (auto& t : sessions)
        t.join();

    SQLite::Database sql(db, SQLite::OPEN_READWRITE); // recovers the WAL as the server would
    SQLite::Statement found(sql, "SELECT COUNT(*) FROM audit WHERE patient = ? AND new = ?");
    int saves = 0;
    for (std::size_t i = 0; i < patients.size(); ++i) {
        const int k = acknowledged[i];
        if (k < 0)
            continue;
        saves += k + 1;
        found.bind(1, patients[i]);
        found.bind(2, std::to_string(k) + " KILL ST " + std::to_string(i));
        ASSERT_TRUE(found.executeStep());
        EXPECT_EQ(found.getColumn(0).getInt(), 1) << "session " << i << " lost its save " << k;
        found.reset();
    }
    EXPECT_GT(saves, 0) << "no save was answered before the kill";
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
