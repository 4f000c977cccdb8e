// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/entrywatch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QWidget>

namespace fields {

namespace {
    const QLatin1String kValidatorName("zelEntryText");
    const QString kAllowed = QStringLiteral("[^\\^\\x00-\\x1f\\x7f]*");

    // Above zero while the program itself moves the focus (focusQuietly).
    int quietMoves = 0;

    // Per window, the box that had the focus when the window stopped being the active one (null: none had).
    QHash<const QWidget*, QPointer<QWidget>>& leftWithWindow()
    {
        static QHash<const QWidget*, QPointer<QWidget>> boxes;
        return boxes;
    }

    // Sees every window go to the back, so a window that left with no box focused is known too.
    class WindowWatch : public QObject {
    public:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::WindowDeactivate && watched->isWidgetType()) {
                auto* window = static_cast<QWidget*>(watched);
                if (window->isWindow())
                    leftWithWindow().insert(window, window->focusWidget());
            }
            return false;
        }
    };
} // namespace

bool movedByClerk(Qt::FocusReason reason)
{
    if (quietMoves > 0)
        return false;
    switch (reason) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return false;
    default:
        return true;
    }
}

void focusQuietly(QWidget* box)
{
    ++quietMoves;
    box->setFocus(Qt::OtherFocusReason);
    --quietMoves;
}

void watchWindowFocus()
{
    static WindowWatch* watch = nullptr;
    if (watch || !QCoreApplication::instance())
        return;
    watch = new WindowWatch;
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
}

void noteFocusOut(QWidget* box, Qt::FocusReason reason)
{
    if (reason == Qt::ActiveWindowFocusReason)
        leftWithWindow().insert(box->window(), box);
}

bool enteredByClerk(QWidget* box, Qt::FocusReason reason)
{
    if (movedByClerk(reason))
        return true;
    if (reason != Qt::ActiveWindowFocusReason)
        return false;
    auto& records = leftWithWindow();
    const auto record = records.find(box->window());
    if (record == records.end())
        return false; // the window's first activation
    const QPointer<QWidget> left = record.value();
    records.erase(record);
    return left != box;
}

EnterQueue::EnterQueue(QObject* parent, std::function<bool()> callRunning)
    : QObject(parent)
    , mCallRunning(std::move(callRunning))
{
}

void EnterQueue::enter(QWidget* box, std::function<void()> handler)
{
    // Behind a dialog (one that a call just opened, the call itself quick enough to be over) the box's call
    // would start under the dialog; it waits for the dialog as it waits for a call.
    const QWidget* modal = QApplication::activeModalWidget();
    if (!mCallRunning() && !(modal && box && modal != box->window())) {
        release();
        handler();
        return;
    }
    keep(box, std::move(handler));
}

void EnterQueue::keep(QWidget* box, std::function<void()> handler)
{
    QWidget* window = box ? box->window() : nullptr;
    if (mWindow != window) {
        if (mWindow)
            mWindow->removeEventFilter(this);
        mWindow = window;
        if (mWindow)
            mWindow->installEventFilter(this);
    }
    mBox = box;
    mHandler = std::move(handler);
}

void EnterQueue::release()
{
    if (mWindow)
        mWindow->removeEventFilter(this);
    mWindow = nullptr;
    mBox = nullptr;
    mHandler = nullptr;
}

bool EnterQueue::eventFilter(QObject* watched, QEvent* event)
{
    // Back in front after a dialog: looked at once the activation is over and the focus is back in its box.
    if (watched == mWindow && event->type() == QEvent::WindowActivate && mHandler && !mCheckPosted) {
        mCheckPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                mCheckPosted = false;
                check();
            },
            Qt::QueuedConnection);
    }
    return false;
}

void EnterQueue::check()
{
    if (!mHandler) {
        release();
        return;
    }
    if (mCallRunning())
        return; // the next call end looks again
    if (!mBox || mBox->window()->focusWidget() != mBox) {
        // The clerk went on to another box (or the box went with its form): that enter is over.
        release();
        return;
    }
    // A dialog in front (the one the call opened) comes first; the enter waits until its window is active again.
    const QWidget* modal = QApplication::activeModalWidget();
    if ((modal && modal != mBox->window()) || !mBox->window()->isActiveWindow())
        return;
    const std::function<void()> handler = std::move(mHandler);
    release();
    handler();
}

QValidator* entryValidator(QObject* parent)
{
    if (auto* existing = parent->findChild<QValidator*>(kValidatorName, Qt::FindDirectChildrenOnly))
        return existing;
    auto* validator = new QRegularExpressionValidator(QRegularExpression(kAllowed), parent);
    validator->setObjectName(kValidatorName);
    return validator;
}

bool hasForbiddenCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c == u'^' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace fields
