// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "app/clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QTimer;
class QWidget;
class TRPCBroker;

/// Automatic sign-off. Watches key and mouse input application-wide; after `idleSeconds` without any, every window
/// of the program is covered (so no patient data shows, while the form and the typing stay behind) and the
/// verify code is asked for until the server accepts it. Keep-alives and other timers are no input and never
/// postpone the lock. Three wrong codes, a refusal for good or "Sign Off" end the session.
class IdleLock : public QObject {
    Q_OBJECT
public:
    static constexpr int kWrongAnswers = 3;

    IdleLock(TRPCBroker& broker, int idleSeconds, QObject* parent = nullptr);
    ~IdleLock() override;

    int idleSeconds() const { return mIdleMs / 1000; }
    bool locked() const { return mLocked; }
    /// Reads the time from `clock` from now on (a test's, which it moves itself); the idle time starts again.
    /// `clock` must outlive the lock or be given back with resetClock().
    void setClock(Clock& clock);
    /// Back to the monotonic clock.
    void resetClock() { setClock(mSteady); }
    /// Runs once the session has ended, after the broker said goodbye and the reason was shown. The program
    /// quits there; tests put their own check in.
    std::function<void()> onSessionEnded;

signals:
    void lockedChanged(bool locked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();
    void lock();
    void cover();
    void uncover();
    void unlock();
    void endSession(const QString& why);
    void askUntilUnlocked();

    void inputNow() { mLastInputMs = mClock->nowMs(); }

    TRPCBroker& mBroker;
    int mIdleMs;
    QTimer* mTimer;
    SteadyClock mSteady;
    Clock* mClock = &mSteady;
    qint64 mLastInputMs = 0;
    QPoint mLastMouse;
    bool mLocked = false;
    bool mEnded = false;
    bool mAfterCall = false; // the time was up during a call: the lock comes when it is over

    struct Covered {
        QPointer<QWidget> window;
        QPointer<QWidget> cover;
        QString title;
    };
    QList<Covered> mCovered;
};

/// The real prompt: the reason, the verify code (masked), "Unlock" and "Sign Off"; Escape does not dismiss it.
/// nullopt = Sign Off.
std::optional<QByteArray> runUnlockDialog(const QString& message, QWidget* parent = nullptr);
