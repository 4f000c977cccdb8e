// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

namespace platform {

/// Runs one user action. Any exception it throws (broker, index and conversion errors alike) ends the action and
/// is shown in the standard error box; nothing escapes into the event loop. Returns true when the action finished.
bool guard(QWidget* parent, const std::function<void()>& action);

/// Wraps a slot body in guard() for connect(): `connect(button, &QPushButton::clicked, guarded(this, [this] {…}))`.
template <typename F> auto guarded(QWidget* parent, F action)
{
    return [parent = QPointer<QWidget>(parent), action = std::move(action)](
               auto&&... args) { guard(parent.data(), [&] { action(std::forward<decltype(args)>(args)...); }); };
}

} // namespace platform
