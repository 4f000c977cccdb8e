// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

namespace platform {

/// Runs one user action. Any exception it throws (broker, index and conversion errors alike) ends the action and
/// is shown in the standard error box; nothing escapes into the event loop. Returns true when the action finished.
/// Every handler guards itself: its whole body is one guard(this, …), so a signal, an event filter, another
/// handler and a test all reach it guarded, and connect() names the handler plainly.
bool guard(QWidget* parent, const std::function<void()>& action);

/// Wraps a slot body in guard() for connect(), for a slot that is no handler of its own (a control calling an
/// interface it cannot see into): `connect(button, &QPushButton::clicked, guarded(this, [this] {…}))`.
template <typename F> auto guarded(QWidget* parent, F action)
{
    return [parent = QPointer<QWidget>(parent), action = std::move(action)](
               auto&&... args) { guard(parent.data(), [&] { action(std::forward<decltype(args)>(args)...); }); };
}

/// The program's application object. An exception that a handler let through (a guard forgotten) ends that one
/// event in the standard error box, over the active window, instead of unwinding through the event loop, which
/// Qt does not survive. The backstop, not the way: handlers still guard themselves.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace platform
