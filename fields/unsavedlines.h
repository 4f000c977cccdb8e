// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QStringList>

class QWidget;

namespace fields {

/// The question asked before a patient load drops the extra save lines.
QString dropUnsavedLinesQuestion();

/// Before a load that empties mMults: true when mMults holds nothing, or the clerk answers Yes to dropping the
/// entries and policies not yet saved. No means the load must not happen.
bool mayDropUnsavedLines(const QStringList& mMults, QWidget* parent);

} // namespace fields
