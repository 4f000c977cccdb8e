// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "xwb/message.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;
class QThread;

namespace zeltest {

/// A VistA broker listener on loopback that answers from a script and records every request it decodes. It signs
/// anybody on: the handshake, the sign-on procedures, the context and the keep-alive have standing answers that a
/// test may script over. It serves in the thread that made it (the broker waits in a local event loop, so it keeps
/// serving), or in a thread of its own, as a real server does, answering however the broker waits. Every method
/// may be called from the test's thread in both cases.
class FakeListener {
public:
    enum class Home { TestThread, OwnThread };

    struct Step {
        enum class Kind { Reply, Close, Silent } kind = Kind::Reply;
        std::string bytes; // sent as is (before closing, for Close)
        int delayMs = 0; // Reply only: sent this much later, the listener serving on meanwhile
        std::string tail; // Reply only: sent tailMs after the bytes, as a packet of its own
        int tailMs = 0;
    };
    static Step later(int ms, std::string bytes) { return { Step::Kind::Reply, std::move(bytes), ms, {}, 0 }; }
    static Step raw(std::string bytes) { return { Step::Kind::Reply, std::move(bytes), 0, {}, 0 }; }
    static Step split(std::string first, int ms, std::string rest)
    {
        return { Step::Kind::Reply, std::move(first), 0, std::move(rest), ms };
    }
    static Step lines(const std::vector<std::string>& lines) { return raw(xwb::encodeArrayReply(lines)); }
    static Step linesOf(const QStringList& lines);
    static Step value(std::string_view text) { return raw(xwb::encodeValueReply(text)); }
    static Step refuse(std::string_view text) { return raw(xwb::encodeSecurityError(text)); }
    static Step close(std::string partial = {}) { return { Step::Kind::Close, std::move(partial), 0, {}, 0 }; }
    static Step silent() { return { Step::Kind::Silent, {}, 0, {}, 0 }; }
    /// For answerUnscripted: one line naming the procedure, so a test sees which answer went where.
    static Step namingTheProcedure(const std::string& name) { return lines({ "answer to " + name }); }

    struct Received {
        xwb::Request request; // as the server-side parser reads it
        std::string raw; // the whole request frame
    };

    explicit FakeListener(Home home = Home::TestThread);
    ~FakeListener();
    FakeListener(const FakeListener&) = delete;
    FakeListener& operator=(const FakeListener&) = delete;

    /// 0 when listening failed.
    quint16 port() const;

    /// Answers for one request name, used in order; the last one keeps answering. Drops what was queued for it.
    void script(const std::string& name, std::vector<Step> steps);
    /// One answer for the next request of that name, before the scripted ones; queued answers go in order.
    void queue(const std::string& name, Step step);
    void clearQueued();
    /// Queued answers nobody asked for.
    int unusedReplies() const;
    /// What a procedure without a script gets; by default the refusal a real server sends for an unknown name.
    void answerUnscripted(std::function<Step(const std::string& name)> answer);

    /// Every request decoded, in arrival order; only those of `name` when it is given.
    std::vector<Received> received(const std::string& name = {}) const;
    /// The requests other than the broker's own (handshake, sign-on, context, keep-alive, goodbye).
    std::vector<Received> calls() const;
    QStringList names() const;
    /// The last request of that name.
    std::optional<Received> last(const std::string& name) const;
    int count(const std::string& name) const;
    void clearReceived();
    int connections() const;
    /// Requests the parser refused; each one closed its connection.
    int malformed() const;

    /// Closes every connection from the server's side, as an idle time-out or a restart does.
    void dropConnections();
    /// Runs in the listener's thread when a request arrives, before the answer goes out.
    void onRequest(std::function<void(const xwb::Request&)> hook);

private:
    struct Lines;
    void serve(Lines& lines, QTcpSocket* socket);
    Step next(const std::string& name);
    /// Runs `work` in the listener's thread and waits for it.
    void inHome(const std::function<void()>& work);

    mutable std::mutex mMutex;
    std::map<std::string, std::deque<Step>> mScript;
    std::map<std::string, std::deque<Step>> mQueued;
    std::function<Step(const std::string&)> mUnscripted;
    std::function<void(const xwb::Request&)> mOnRequest;
    std::vector<Received> mReceived;
    int mConnections = 0;
    int mMalformed = 0;
    quint16 mPort = 0;

    std::unique_ptr<QThread> mThread;
    QObject mHome; // lives in the listener's thread: the target of inHome
    std::unique_ptr<Lines> mLines; // made, served and destroyed in the listener's thread
};

} // namespace zeltest
