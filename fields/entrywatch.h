// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QObject;
class QValidator;
class QWidget;

// Shared by the main window's fields and the entry dialogs' boxes.
namespace fields {

/// True when the clerk moved the focus into or out of a box (Tab, a click, a shortcut). Focus that comes back
/// with the window after a dialog, or goes to a popup, a menu, the menu bar (Alt) or a tool tip and returns,
/// is no enter or exit: it must neither reopen a dialog nor run a lookup.
bool movedByClerk(Qt::FocusReason reason);

/// Gives `box` the focus as the program's own move, not the clerk's: neither the box entered nor the one left runs
/// its enter or exit handler for it.
void focusQuietly(QWidget* box);

/// Starts watching windows go to the back (once per program; each box with an enter handler asks for it).
void watchWindowFocus();

/// For a box's focus-out: remembers the box that lost the focus together with its window (a dialog or another
/// window came to the front), so the focus that comes back to it is known as no entry.
void noteFocusOut(QWidget* box, Qt::FocusReason reason);

/// For a box's focus-in: true when it is the clerk entering `box`. Focus moved by the clerk is; focus that comes
/// with the window is only when the window left with another box focused, or none (a click on this box
/// brought the window back). Focus coming back to the box it left with, or from a popup or the menu bar, is not.
bool enteredByClerk(QWidget* box, Qt::FocusReason reason);

/// Enter handlers that start a call. Focus can reach a box while another call waits for its answer (a window
/// shown or activated, a timer, inside the call's own event loop), or while a dialog that a call opened is in
/// front of the box's window; a second call then cannot go out, or would start under the dialog. Such an enter
/// is kept and run once the call is over, the box still holds its window's focus and no dialog is open; the
/// clerk having moved on drops it. A later enter replaces one still kept. Nothing is polled: the owner tells the
/// queue when a call ends (callEnded(), from the event loop, never from inside the call), and the box's window
/// coming back to the front after a dialog is seen by the queue itself.
class EnterQueue : public QObject {
public:
    EnterQueue(QObject* parent, std::function<bool()> callRunning);
    /// Runs `handler` now when no call is running and no dialog is in front of `box`, else keeps it for `box`.
    void enter(QWidget* box, std::function<void()> handler);
    bool holding() const { return static_cast<bool>(mHandler); }
    /// A call is over: a kept enter runs when nothing else holds it back.
    void callEnded() { check(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();
    void keep(QWidget* box, std::function<void()> handler);
    void release();
    std::function<bool()> mCallRunning;
    QPointer<QWidget> mBox;
    QPointer<QWidget> mWindow; // the box's window, watched for coming back to the front
    std::function<void()> mHandler;
    bool mCheckPosted = false;
};

/// A validator that refuses "^" (the server's piece delimiter) and control characters, typed or pasted.
/// One per parent serves every box on it.
QValidator* entryValidator(QObject* parent);

/// True when text holds "^" or a control character, which no entry box may carry.
bool hasForbiddenCharacter(const QString& text);

} // namespace fields
