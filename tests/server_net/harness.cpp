// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_net/harness.h"

#include "server/database.h"
#include "server/seed.h"
#include "server/userstore.h"
#include "xwb/cipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace servertest {

namespace fs = std::filesystem;

const TestUser kClerk { "CLERK,CAROL", "clerk.ac1", "clerk!VC1" };
const TestUser kManager { "MANAGER,MIKE", "mgr.ac22", "mgr!VC22" };
const TestUser kChanger { "CHANGER,CHRIS", "chg.ac33", "chg!VC33" };
const TestUser kDisabled { "DISABLED,DANA", "dis.ac44", "dis!VC44" };

namespace {

    // One temporary folder per test program, removed at exit.
    class TempFolder {
    public:
        TempFolder()
        {
            std::string pattern = (fs::temp_directory_path() / "zelregd-net-XXXXXX").string();
            if (!mkdtemp(pattern.data()))
                throw std::runtime_error("cannot create a temporary folder");
            mPath = pattern;
        }
        ~TempFolder()
        {
            std::error_code ignored;
            fs::remove_all(mPath, ignored);
        }
        const fs::path& path() const { return mPath; }

    private:
        fs::path mPath;
    };

    TempFolder& folder()
    {
        static TempFolder instance;
        return instance;
    }

    std::string buildTemplate()
    {
        std::string path = (folder().path() / "template.db").string();
        server::initDatabase(path, server::InitOptions {});
        server::Database db(path);
        server::setHashCost(db, server::HashCost::minimum());
        server::addUser(db, kClerk.name, kClerk.access, kClerk.verify, 0, "");
        server::addUser(db, kManager.name, kManager.access, kManager.verify, 1, "");
        const auto changer = server::addUser(db, kChanger.name, kChanger.access, kChanger.verify, 0, "");
        server::setUserVerifyChange(db, changer, true);
        const auto disabled = server::addUser(db, kDisabled.name, kDisabled.access, kDisabled.verify, 0, "");
        server::setUserDisabled(db, disabled, true);
        server::writeSetting(db, "intro", "Zelworks test server\nTest data only.");
        return path;
    }

} // namespace

std::string freshDatabase()
{
    static std::mutex mutex;
    static int counter = 0;
    std::lock_guard<std::mutex> lock(mutex);
    static const std::string templatePath = buildTemplate();
    const fs::path copy = folder().path() / ("db" + std::to_string(++counter) + ".db");
    fs::copy_file(templatePath, copy);
    return copy.string();
}

server::Config TestServer::defaultConfig()
{
    server::Config config;
    config.port = 0;
    config.threads = 2;
    config.workerThreads = 2;
    config.readerThreads = 2;
    config.lockoutDelay = std::chrono::milliseconds(0);
    return config;
}

TestServer::TestServer(server::Config config)
    : mDbPath(freshDatabase())
    , mOffsetHolder(std::make_shared<std::atomic<std::int64_t>>(0))
    , mOffset(*mOffsetHolder)
{
    config.dbPath = mDbPath;
    config.clock = [offset = mOffsetHolder] { return server::systemSeconds() + offset->load(); };
    mListener = std::make_unique<server::Listener>(config);
    mListener->start();
}

TestServer::~TestServer() = default;

TestClient::TestClient(unsigned short port, const std::string& localAddress)
    : mSocket(mIo)
{
    mSocket.open(asio::ip::tcp::v4());
    mSocket.bind({ asio::ip::make_address(localAddress), 0 });
    mSocket.connect({ asio::ip::make_address("127.0.0.1"), port });
}

void TestClient::sendRaw(std::string_view bytes)
{
    asio::error_code error;
    asio::write(mSocket, asio::buffer(bytes.data(), bytes.size()), error);
}

ReadOutcome TestClient::read(xwb::Reply& reply, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (!mBuffer.empty()) {
            xwb::Reply decoded;
            const auto result = xwb::decodeReply(mBuffer, decoded);
            if (result.status == xwb::DecodeStatus::Complete) {
                mLastRaw = mBuffer.substr(0, result.consumed);
                mBuffer.erase(0, result.consumed);
                reply = std::move(decoded);
                return ReadOutcome::Reply;
            }
        }
        if (mEof)
            return ReadOutcome::Closed;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return ReadOutcome::TimedOut;
        char chunk[4096];
        bool done = false;
        asio::error_code error;
        std::size_t got = 0;
        mSocket.async_read_some(asio::buffer(chunk), [&](const asio::error_code& e, std::size_t n) {
            error = e;
            got = n;
            done = true;
        });
        mIo.restart();
        mIo.run_for(left);
        if (!done) {
            mSocket.cancel();
            mIo.restart();
            mIo.run();
            return ReadOutcome::TimedOut;
        }
        if (error) {
            mEof = true;
            continue;
        }
        mBuffer.append(chunk, got);
    }
}

xwb::Reply TestClient::exchange(std::string_view bytes)
{
    sendRaw(bytes);
    xwb::Reply reply;
    const ReadOutcome outcome = read(reply);
    EXPECT_EQ(outcome, ReadOutcome::Reply) << "no reply; pending bytes: " << mBuffer.size();
    return reply;
}

xwb::Reply TestClient::call(const std::string& name, const std::vector<xwb::Param>& params)
{
    return exchange(xwb::encodeRpc(name, params));
}

bool TestClient::closesSilently(std::chrono::milliseconds bound)
{
    xwb::Reply reply;
    return read(reply, bound) == ReadOutcome::Closed && mBuffer.empty();
}

bool TestClient::connect() { return exchange(xwb::encodeTcpConnect("10.9.9.9", "testhost")).data == "accept"; }

std::vector<std::string> TestClient::signOn(const std::string& access, const std::string& verify)
{
    EXPECT_TRUE(connect());
    EXPECT_EQ(lines(call("XUS SIGNON SETUP")).size(), 8u);
    return lines(call("XUS AV CODE", { literal(avCodeText(access, verify)) }));
}

void TestClient::signOnWithContext(const TestUser& user)
{
    auto av = signOn(user.access, user.verify);
    ASSERT_FALSE(av.empty());
    ASSERT_NE(av[0], "0") << "sign-on refused: " << (av.size() > 3 ? av[3] : "");
    xwb::Reply context = createContext("QZ PATIENT REGISTRATION");
    ASSERT_EQ(context.security, "");
    ASSERT_EQ(context.data, "1");
}

xwb::Reply TestClient::createContext(const std::string& name)
{
    return call("XWB CREATE CONTEXT", { literal(xwb::Cipher::standard().encrypt(name)) });
}

xwb::Param literal(std::string value)
{
    xwb::Param param;
    param.type = xwb::ParamType::Literal;
    param.value = std::move(value);
    return param;
}

std::vector<std::string> lines(const xwb::Reply& reply) { return xwb::splitLines(reply.data); }

std::string avCodeText(const std::string& access, const std::string& verify)
{
    return xwb::Cipher::standard().encrypt(access + ";" + verify);
}

} // namespace servertest
