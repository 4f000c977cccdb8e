// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// A broker listener on loopback for widget tests: it accepts the handshake and the sign-on calls with fixed
/// answers and answers other procedures from queued replies (an empty list when none is queued). It runs in a
/// thread of its own, so it answers however the broker waits.
class FakeListener {
public:
    struct Call {
        std::string name;
        std::vector<std::string> literals; // parameter values, in order
    };

    FakeListener();
    ~FakeListener();
    FakeListener(const FakeListener&) = delete;
    FakeListener& operator=(const FakeListener&) = delete;

    /// 0 when listening failed.
    quint16 port() const { return mPort.load(); }

    /// The next call of `rpc` is answered with these lines (an ARRAY reply).
    void queueLines(const std::string& rpc, const QStringList& lines);
    /// The next call of `rpc` is refused with this text (a security-segment error).
    void queueRefusal(const std::string& rpc, const std::string& text);

    /// Calls received so far of `rpc` (all calls when empty).
    std::vector<Call> calls(const std::string& rpc = {}) const;
    void clearCalls();
    void clearQueued();
    /// Queued replies nobody asked for.
    int unusedReplies() const;

private:
    void run();
    std::string answer(const std::string& name, const std::vector<std::string>& literals);

    mutable std::mutex mMutex;
    std::condition_variable mReadyChanged;
    std::map<std::string, std::deque<std::string>> mQueued; // rpc -> encoded reply frames
    std::vector<Call> mCalls;
    std::atomic<quint16> mPort { 0 };
    std::atomic<bool> mStop { false };
    std::atomic<bool> mReady { false };
    std::thread mThread;
};
