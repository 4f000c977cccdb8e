// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/selpt/fakelistener.h"

#include "xwb/message.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <condition_variable>

namespace {

constexpr int kPollMs = 20; // how long a blocking wait lasts before the thread checks for the stop request

std::string arrayReply(const std::vector<std::string>& lines) { return xwb::encodeArrayReply(lines); }

} // namespace

FakeListener::FakeListener()
{
    mThread = std::thread([this] { run(); });
    // The thread reports when it listens (or failed to); a bounded wait keeps a broken setup from hanging.
    std::unique_lock<std::mutex> lock(mMutex);
    mReadyChanged.wait_for(lock, std::chrono::seconds(5), [this] { return mReady.load(); });
}

FakeListener::~FakeListener()
{
    mStop = true;
    if (mThread.joinable())
        mThread.join();
}

void FakeListener::queueLines(const std::string& rpc, const QStringList& lines)
{
    std::vector<std::string> encoded;
    for (const QString& line : lines)
        encoded.push_back(line.toStdString());
    std::lock_guard<std::mutex> lock(mMutex);
    mQueued[rpc].push_back(arrayReply(encoded));
}

void FakeListener::queueRefusal(const std::string& rpc, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mQueued[rpc].push_back(xwb::encodeSecurityError(text));
}

std::vector<FakeListener::Call> FakeListener::calls(const std::string& rpc) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<Call> out;
    for (const Call& call : mCalls)
        if (rpc.empty() || call.name == rpc)
            out.push_back(call);
    return out;
}

void FakeListener::clearCalls()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.clear();
}

void FakeListener::clearQueued()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mQueued.clear();
}

int FakeListener::unusedReplies() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    int count = 0;
    for (const auto& entry : mQueued)
        count += static_cast<int>(entry.second.size());
    return count;
}

std::string FakeListener::answer(const std::string& name, const std::vector<std::string>& literals)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.push_back({ name, literals });
    auto queued = mQueued.find(name);
    if (queued != mQueued.end() && !queued->second.empty()) {
        std::string reply = std::move(queued->second.front());
        queued->second.pop_front();
        return reply;
    }
    // Sign-on: a user who signs on at once with any codes, and a context that always opens.
    if (name == "TCPConnect")
        return xwb::encodeValueReply("accept");
    if (name == "XUS SIGNON SETUP")
        return arrayReply({ "FAKE", "ROU", "VAH", "/dev/null", "5", "0", "FAKE.DOMAIN", "0" });
    if (name == "XUS INTRO MSG")
        return arrayReply({ "Test listener" });
    if (name == "XUS AV CODE")
        return arrayReply({ "1", "0", "0", "", "0", "0" });
    if (name == "XUS GET USER INFO")
        return arrayReply({ "1", "CLERK,TEST", "Test Clerk", "1^FAKE^500", "", "", "", "300", "" });
    if (name == "XWB GET BROKER INFO")
        return arrayReply({ "180" });
    if (name == "XWB CREATE CONTEXT" || name == "XWB IM HERE")
        return xwb::encodeValueReply("1");
    return arrayReply({});
}

void FakeListener::run()
{
    QTcpServer server;
    if (server.listen(QHostAddress::LocalHost, 0))
        mPort = server.serverPort();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReady = true;
    }
    mReadyChanged.notify_all();
    if (mPort.load() == 0)
        return;

    while (!mStop.load()) {
        if (!server.waitForNewConnection(kPollMs))
            continue;
        QTcpSocket* socket = server.nextPendingConnection();
        std::string buffer;
        bool open = true;
        while (open && !mStop.load() && socket->state() == QAbstractSocket::ConnectedState) {
            if (!socket->waitForReadyRead(kPollMs) && socket->bytesAvailable() == 0)
                continue;
            const QByteArray bytes = socket->readAll();
            buffer.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            for (;;) {
                xwb::Request request;
                const xwb::Decoded decoded = xwb::decodeRequest(buffer, request);
                if (decoded.status == xwb::DecodeStatus::NeedMore)
                    break;
                if (decoded.status == xwb::DecodeStatus::Malformed) {
                    open = false;
                    break;
                }
                buffer.erase(0, decoded.consumed);
                if (request.name == "#BYE#") {
                    const std::string bye = xwb::encodeValueReply("#BYE#");
                    socket->write(bye.data(), static_cast<qint64>(bye.size()));
                    socket->waitForBytesWritten(1000);
                    open = false;
                    break;
                }
                std::vector<std::string> literals;
                for (const xwb::Param& param : request.params)
                    literals.push_back(param.value);
                const std::string reply = answer(request.name, literals);
                socket->write(reply.data(), static_cast<qint64>(reply.size()));
                socket->flush();
            }
        }
        socket->disconnectFromHost();
        delete socket;
    }
}
