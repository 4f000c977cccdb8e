// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/support/fakelistener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace zeltest {

namespace {

    // Only queues the bytes: they leave from the event loop or a flush(), so serve() flushes
    // wherever the moment of sending matters.
    void send(QTcpSocket* socket, const std::string& bytes)
    {
        socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    /// The handshake and Kernel's sign-on, context and keep-alive procedures: the broker's own traffic.
    bool brokersOwn(const xwb::Request& request)
    {
        // rfind(prefix, 0) == 0 is a starts-with test, and the trailing space is part of the
        // prefix: "XUS CVC" matches, "XUSX" and "ZZ XUS A" do not.
        return request.isCommand || request.name.rfind("XUS ", 0) == 0 || request.name.rfind("XWB ", 0) == 0;
    }

} // namespace

/// The server socket and its connections, each with the bytes it sent that make no whole request yet.
struct FakeListener::Lines {
    QTcpServer server;
    // An entry lives from the connection's arrival to its "disconnected" signal. That signal can
    // come from inside abort() or disconnectFromHost(), so no reference to an entry may be used
    // after either call.
    std::map<QTcpSocket*, std::string> buffers;

    ~Lines()
    {
        // A socket deleted with the server still signals "disconnected", which must not reach a half-destroyed us.
        for (auto& entry : buffers) {
            // Cuts all of this socket's handlers at once, since each was connected with the server
            // as its context. The "disconnected" one would otherwise erase from the map this loop
            // is walking.
            entry.first->disconnect(&server);
            delete entry.first;
        }
        server.close();
    }
};

FakeListener::Step FakeListener::linesOf(const QStringList& lines)
{
    std::vector<std::string> encoded;
    for (const QString& line : lines)
        encoded.push_back(line.toStdString());
    return FakeListener::lines(encoded);
}

// The standing answers are scripted before the socket listens, so the first client already finds
// them. A failed listen leaves mPort at 0, with no other sign of it.
FakeListener::FakeListener(Home home)
{
    script("TCPConnect", { value("accept") });
    script("XUS SIGNON SETUP", { lines({ "fake", "ROU", "VAH", "/dev/null", "5", "0", "FAKE.LOCAL", "0" }) });
    script("XUS INTRO MSG", { lines({ "Welcome to the fake listener.", "Authorised use only." }) });
    script("XUS AV CODE", { lines({ "42", "0", "0", "", "0", "0" }) });
    script("XUS CVC", { lines({ "0" }) });
    script("XUS GET USER INFO", { lines({ "42", "TEST,CLERK", "CLERK TEST", "1^FAKE^999", "", "", "", "300", "" }) });
    script("XWB GET BROKER INFO", { lines({ "180" }) });
    script("XWB CREATE CONTEXT", { value("1") });
    script("XWB IM HERE", { value("1") });
    script("ZZ ECHO", { lines({ "echo" }) });

    // mHome has to move before inHome() is used: a blocking call to an object still living in the
    // calling thread would wait for itself.
    if (home == Home::OwnThread) {
        mThread = std::make_unique<QThread>();
        mThread->start();
        mHome.moveToThread(mThread.get());
    }
    // Qt sockets belong to the thread that creates them, so the server is built where it will be
    // served.
    inHome([this] {
        mLines = std::make_unique<Lines>();
        Lines& lines = *mLines;
        // The server is the context object of each handler, so they run in the listener's thread
        // and end with the server.
        QObject::connect(&lines.server, &QTcpServer::newConnection, &lines.server, [this, &lines] {
            // One signal may stand for several waiting clients, so this takes them until none is
            // left.
            while (QTcpSocket* socket = lines.server.nextPendingConnection()) {
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    ++mConnections;
                }
                // Creates the empty buffer; serve() ignores a socket that has no entry here.
                lines.buffers[socket];
                QObject::connect(
                    socket, &QTcpSocket::readyRead, &lines.server, [this, &lines, socket] { serve(lines, socket); });
                // The socket is still emitting this signal, so it may only be deleted later, from
                // the event loop.
                QObject::connect(socket, &QTcpSocket::disconnected, &lines.server, [&lines, socket] {
                    lines.buffers.erase(socket);
                    socket->deleteLater();
                });
            }
        });
        // Port 0 lets the system pick a free port, which is why port() has to be asked afterwards.
        if (lines.server.listen(QHostAddress::LocalHost, 0)) {
            std::lock_guard<std::mutex> lock(mMutex);
            mPort = lines.server.serverPort();
        }
    });
}

FakeListener::~FakeListener()
{
    // The sockets must go while the thread's event loop still runs: after quit() nothing would
    // answer the blocking call in inHome().
    inHome([this] { mLines.reset(); });
    if (mThread) {
        mThread->quit();
        mThread->wait();
    }
}

void FakeListener::inHome(const std::function<void()>& work)
{
    // Already in the listener's thread, as when an onRequest hook calls dropConnections(), the
    // work runs directly; a blocking call would deadlock there. Capturing `work` by reference
    // holds because the caller waits until it has run.
    if (!mThread || QThread::currentThread() == mThread.get())
        work();
    else
        QMetaObject::invokeMethod(
            &mHome, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

quint16 FakeListener::port() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPort;
}

void FakeListener::script(const std::string& name, std::vector<Step> steps)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // An empty list leaves the name without an answer, and next() then treats it as unscripted.
    mScript[name] = std::deque<Step>(steps.begin(), steps.end());
    mQueued.erase(name);
}

void FakeListener::queue(const std::string& name, Step step)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mQueued[name].push_back(std::move(step));
}

void FakeListener::clearQueued()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mQueued.clear();
}

int FakeListener::unusedReplies() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::size_t n = 0;
    for (const auto& entry : mQueued)
        n += entry.second.size();
    return static_cast<int>(n);
}

void FakeListener::answerUnscripted(std::function<Step(const std::string&)> answer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mUnscripted = std::move(answer);
}

std::vector<FakeListener::Received> FakeListener::received(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<Received> out;
    for (const Received& r : mReceived)
        if (name.empty() || r.request.name == name)
            out.push_back(r);
    return out;
}

std::vector<FakeListener::Received> FakeListener::calls() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<Received> out;
    for (const Received& r : mReceived)
        if (!brokersOwn(r.request))
            out.push_back(r);
    return out;
}

QStringList FakeListener::names() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    QStringList out;
    for (const Received& r : mReceived)
        out.append(QString::fromStdString(r.request.name));
    return out;
}

// Searches from the newest request back and returns a copy, which stays valid after
// clearReceived().
std::optional<FakeListener::Received> FakeListener::last(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mReceived.rbegin(); it != mReceived.rend(); ++it)
        if (it->request.name == name)
            return *it;
    return std::nullopt;
}

int FakeListener::count(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    int n = 0;
    for (const Received& r : mReceived)
        n += r.request.name == name ? 1 : 0;
    return n;
}

void FakeListener::clearReceived()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mReceived.clear();
}

int FakeListener::connections() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mConnections;
}

int FakeListener::malformed() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mMalformed;
}

void FakeListener::onRequest(std::function<void(const xwb::Request&)> hook)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mOnRequest = std::move(hook);
}

void FakeListener::dropConnections()
{
    inHome([this] {
        // Copies the pointers first, because disconnectFromHost() can signal "disconnected" at
        // once and erase the entry in mid-loop.
        std::vector<QTcpSocket*> open;
        for (auto& entry : mLines->buffers)
            open.push_back(entry.first);
        for (QTcpSocket* socket : open)
            socket->disconnectFromHost();
    });
}

// Picks the answer in the order queued, scripted, unscripted, refusal. With A and B scripted and Q
// queued, five requests get Q, A, B, B, B.
FakeListener::Step FakeListener::next(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto queued = mQueued.find(name);
    if (queued != mQueued.end() && !queued->second.empty()) {
        Step step = std::move(queued->second.front());
        queued->second.pop_front();
        return step;
    }
    auto it = mScript.find(name);
    if (it == mScript.end() || it->second.empty()) {
        // Runs with mMutex held, so the callback must not call back into methods that lock it; the
        // static Step builders are fine.
        if (mUnscripted)
            return mUnscripted(name);
        return refuse("Remote Procedure '" + name + "' doesn't exist on the server.");
    }
    Step step = it->second.front();
    // The last step is never removed, so it answers all further requests of that name.
    if (it->second.size() > 1)
        it->second.pop_front();
    return step;
}

// TCP keeps no message boundaries: one chunk may end in mid-request or hold several. The new bytes
// join the socket's buffer, and the loop answers each whole request found there until
// decodeRequest() asks for more.
void FakeListener::serve(Lines& lines, QTcpSocket* socket)
{
    auto found = lines.buffers.find(socket);
    if (found == lines.buffers.end())
        return;
    std::string& buffer = found->second;
    const QByteArray chunk = socket->readAll();
    buffer.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    for (;;) {
        xwb::Request request;
        const xwb::Decoded decoded = xwb::decodeRequest(buffer, request);
        if (decoded.status == xwb::DecodeStatus::NeedMore)
            return;
        // The hook is copied under the lock but called after it is released, so that it can use
        // count(), queue() and the other locking methods.
        std::function<void(const xwb::Request&)> hook;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (decoded.status == xwb::DecodeStatus::Malformed) {
                ++mMalformed;
            } else {
                // The raw frame is saved here because the erase below removes it from the buffer.
                mReceived.push_back({ request, buffer.substr(0, decoded.consumed) });
                hook = mOnRequest;
            }
        }
        // abort() signals "disconnected" and so erases the buffer that `buffer` refers to; the
        // loop has to end here.
        if (decoded.status == xwb::DecodeStatus::Malformed) {
            socket->abort();
            return;
        }
        buffer.erase(0, decoded.consumed);
        if (hook)
            hook(request);
        // The goodbye is recorded and shown to the hook like other requests, but its answer is
        // fixed: next() is not asked, so a script for it has no effect.
        if (request.name == "#BYE#") {
            send(socket, xwb::encodeValueReply("#BYE#"));
            socket->disconnectFromHost();
            return;
        }
        const Step step = next(request.name);
        // The loop goes on at once, so the answer to a later request can overtake this one. With
        // the socket as context, the timer lapses if the socket is deleted first.
        if (step.delayMs > 0) {
            QTimer::singleShot(step.delayMs, socket, [socket, bytes = step.bytes] { send(socket, bytes); });
            continue;
        }
        // A silent step has no bytes and ends here: the request is recorded, the client gets
        // nothing and the connection stays open.
        if (!step.bytes.empty())
            send(socket, step.bytes);
        // The flush pushes the first part out now; otherwise both parts could leave in one write
        // and the client would never see a split answer.
        if (!step.tail.empty()) {
            socket->flush();
            QTimer::singleShot(step.tailMs, socket, [socket, bytes = step.tail] { send(socket, bytes); });
        }
        // Partial bytes go out before the close. Requests still in the buffer stay unanswered.
        if (step.kind == Step::Kind::Close) {
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
    }
}

} // namespace zeltest
