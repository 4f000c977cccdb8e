// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QFont>
#include <QString>

namespace platform {

/// Sets the font of every menu bar and menu, now and later. When the family is not installed, a casual face and
/// then the default font stand in. Returns the font that was set.
QFont setMenuFont(const QString& family = QStringLiteral("Comic Sans MS"), int pointSize = 9);

} // namespace platform
