// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QElapsedTimer>
#include <QObject>

/// Where the client's timed safeguards (the idle lock) read the time. The program's own is the monotonic clock;
/// a test puts in one that moves only when told, so no test waits for time to pass.
class Clock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Milliseconds since some fixed point; never goes back.
    virtual qint64 nowMs() const = 0;

signals:
    /// The time moved on by more than its watchers' timers know of (a test's clock): they look again at once.
    void jumped();
};

/// The monotonic clock.
class SteadyClock : public Clock {
    Q_OBJECT
public:
    explicit SteadyClock(QObject* parent = nullptr)
        : Clock(parent)
    {
        mStart.start();
    }
    qint64 nowMs() const override { return mStart.elapsed(); }

private:
    QElapsedTimer mStart;
};
