// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "app/idlelock.h"

#include "broker/trpcbroker.h"
#include "platform/connectionoptions.h"
#include "platform/modal.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool isInput(QEvent* event)
{
    // Only what a person does: a pulse or any other timer posts no events like these, and events made by the
    // program itself are not spontaneous.
    if (!event->spontaneous())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

QString idleText(int ms)
{
    const int seconds = ms / 1000;
    if (seconds % 60 == 0)
        return seconds == 60 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(seconds / 60);
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

/// Over a whole window: plain background, one line saying why.
QWidget* makeCover(QWidget* window)
{
    auto* cover = new QWidget(window);
    cover->setObjectName(QStringLiteral("idleCover"));
    cover->setAutoFillBackground(true);
    QPalette pal = cover->palette();
    pal.setColor(QPalette::Window, QColor(96, 104, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    cover->setPalette(pal);
    auto* text = new QLabel(QStringLiteral("Locked. Enter your verify code to go on."), cover);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(cover);
    layout->addWidget(text);
    cover->setGeometry(window->rect());
    cover->show();
    cover->raise();
    return cover;
}

class UnlockDialog : public QDialog {
public:
    enum { SignOff = 2 };

    explicit UnlockDialog(QWidget* parent)
        : QDialog(parent)
        , mMessage(new QLabel(this))
        , mVerify(new QLineEdit(this))
    {
        setObjectName(QStringLiteral("UnlockDialog"));
        setWindowTitle(QStringLiteral("Session Locked"));
        // No close box: the prompt goes only by unlocking or signing off.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        mMessage->setObjectName(QStringLiteral("lblMessage"));
        mMessage->setWordWrap(true);
        mMessage->setMinimumWidth(320);
        mVerify->setObjectName(QStringLiteral("eVerifyCode"));
        mVerify->setEchoMode(QLineEdit::Password);
        mVerify->setContextMenuPolicy(Qt::NoContextMenu);
        mVerify->setMaxLength(64);
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* unlock = buttons->addButton(QStringLiteral("&Unlock"), QDialogButtonBox::AcceptRole);
        unlock->setObjectName(QStringLiteral("btnUnlock"));
        unlock->setDefault(true);
        QPushButton* signOff = buttons->addButton(QStringLiteral("&Sign Off"), QDialogButtonBox::DestructiveRole);
        signOff->setObjectName(QStringLiteral("btnSignOff"));
        connect(unlock, &QPushButton::clicked, this, &QDialog::accept);
        connect(signOff, &QPushButton::clicked, this, [this] { done(SignOff); });
        auto* label = new QLabel(QStringLiteral("&Verify Code:"), this);
        label->setBuddy(mVerify);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(mMessage);
        layout->addWidget(label);
        layout->addWidget(mVerify);
        layout->addWidget(buttons);
        // As big as its contents and no bigger: a resizable prompt gets a resize strip along its bottom edge from
        // the window manager, which looked like a fault of the dialog.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        mVerify->setFocus();
    }
    void setMessage(const QString& text) { mMessage->setText(text); }
    QByteArray takeCode()
    {
        QByteArray code = mVerify->text().toLatin1();
        mVerify->clear();
        return code;
    }
    // Escape must not look like an answer.
    void reject() override { }

private:
    QLabel* mMessage;
    QLineEdit* mVerify;
};

} // namespace

std::optional<QByteArray> runUnlockDialog(const QString& message, QWidget* parent)
{
    UnlockDialog dialog(parent);
    dialog.setMessage(message);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.takeCode();
}

IdleLock::IdleLock(TRPCBroker& broker, int idleSeconds, QObject* parent)
    : QObject(parent)
    , mBroker(broker)
    // A server's user time-out is not trusted to fit a timer.
    , mIdleMs(std::clamp(idleSeconds, 1, platform::kMaxIdleSeconds) * 1000)
    , mTimer(new QTimer(this))
{
    mTimer->setSingleShot(true);
    connect(mTimer, &QTimer::timeout, this, &IdleLock::check);
    inputNow();
    mTimer->start(mIdleMs);
    qApp->installEventFilter(this);
    // Queued: the lock's prompt must not come up inside the ending call, before its caller has the answer.
    connect(
        &mBroker, &TRPCBroker::busyChanged, this,
        [this](bool busy) {
            if (!busy && mAfterCall) {
                mAfterCall = false;
                check();
            }
        },
        Qt::QueuedConnection);
}

void IdleLock::setClock(Clock& clock)
{
    QObject::disconnect(mClock, &Clock::jumped, this, &IdleLock::check);
    mClock = &clock;
    connect(mClock, &Clock::jumped, this, &IdleLock::check);
    inputNow();
    if (!mLocked && !mEnded)
        mTimer->start(mIdleMs);
}

IdleLock::~IdleLock()
{
    qApp->removeEventFilter(this);
    uncover();
}

bool IdleLock::eventFilter(QObject* watched, QEvent* event)
{
    if (mLocked) {
        if (event->type() == QEvent::Resize) {
            for (const Covered& c : std::as_const(mCovered)) {
                if (c.window == watched && c.cover)
                    c.cover->setGeometry(c.window->rect());
            }
        }
        return false;
    }
    if (isInput(event)) {
        inputNow();
    } else if (event->type() == QEvent::MouseMove && event->spontaneous()) {
        // A window that appears under a still pointer gets moves too; only a pointer that moved counts.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (at != mLastMouse) {
            mLastMouse = at;
            inputNow();
        }
    }
    return false;
}

void IdleLock::check()
{
    if (mLocked || mEnded)
        return;
    const qint64 idle = mClock->nowMs() - mLastInputMs;
    if (idle < mIdleMs) {
        mTimer->start(static_cast<int>(mIdleMs - idle));
        return;
    }
    // Never in the middle of a call: its answer is awaited in a loop that this prompt would stand on.
    if (mBroker.busy()) {
        mAfterCall = true;
        return;
    }
    lock();
}

void IdleLock::lock()
{
    mLocked = true;
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    QToolTip::hideText();
    cover();
    emit lockedChanged(true);
    askUntilUnlocked();
}

void IdleLock::cover()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            continue;
        // The title may hold the patient's name.
        mCovered.append({ window, makeCover(window), window->windowTitle() });
        window->setWindowTitle(QStringLiteral("Locked"));
    }
}

void IdleLock::uncover()
{
    for (const Covered& c : std::as_const(mCovered)) {
        delete c.cover.data();
        if (c.window)
            c.window->setWindowTitle(c.title);
    }
    mCovered.clear();
}

void IdleLock::askUntilUnlocked()
{
    QString message = QStringLiteral("The session was locked after %1 without input. Enter your verify code to go on.")
                          .arg(idleText(mIdleMs));
    int wrong = 0;
    for (;;) {
        platform::SignOnPrompt prompt;
        prompt.unlock = true;
        prompt.message = message;
        std::optional<platform::SignOnReply> reply = platform::askSignOn(prompt);
        if (!reply) {
            endSession(QStringLiteral("Signed off."));
            return;
        }
        reply->access.fill('\0');
        reply->newVerify.fill('\0');
        reply->confirm.fill('\0');
        if (reply->verify.isEmpty()) {
            message = QStringLiteral("Enter your verify code to go on, or sign off.");
            continue;
        }
        TRPCBroker::RecheckResult result;
        try {
            result = mBroker.recheckVerifyCode(reply->verify);
        } catch (const EBrokerError& e) {
            // Nothing was judged: the try does not count, unless there is nothing left to check against.
            if (e.kind() == EBrokerError::Kind::NotConnected) {
                endSession(QString::fromStdString(e.what()));
                return;
            }
            message = QStringLiteral("The verify code could not be checked: %1 Try again, or sign off.")
                          .arg(QString::fromStdString(e.what()));
            continue;
        } catch (const std::exception& e) {
            // This runs from a timer: nothing may reach the event loop.
            message = QStringLiteral("The verify code could not be checked: %1 Try again, or sign off.")
                          .arg(QString::fromStdString(e.what()));
            continue;
        }
        switch (result.outcome) {
        case TRPCBroker::Recheck::Accepted:
            unlock();
            return;
        case TRPCBroker::Recheck::Stopped:
            endSession(result.message.isEmpty() ? QStringLiteral("The server ended the session.") : result.message);
            return;
        case TRPCBroker::Recheck::Refused:
            break;
        }
        if (++wrong >= kWrongAnswers) {
            endSession(QStringLiteral("Signed off: the verify code was wrong %1 times.").arg(kWrongAnswers));
            return;
        }
        const int left = kWrongAnswers - wrong;
        message = QStringLiteral("%1\n%2 before the session ends.")
                      .arg(result.message,
                          left == 1 ? QStringLiteral("1 more try") : QStringLiteral("%1 more tries").arg(left));
    }
}

void IdleLock::unlock()
{
    uncover();
    mLocked = false;
    inputNow();
    mTimer->start(mIdleMs);
    emit lockedChanged(false);
}

void IdleLock::endSession(const QString& why)
{
    // The windows stay covered: nothing of the session shows again.
    mEnded = true;
    mBroker.disconnect();
    platform::showMessage(why);
    if (onSessionEnded)
        onSessionEnded();
}
