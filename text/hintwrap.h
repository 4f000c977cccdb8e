// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace text {

/// Wraps a hint text at `width` columns with CR LF. A longer line breaks after the last blank, hyphen or TAB among
/// its first `width` characters (the break character ends the line), else after the first one that follows. Nothing
/// between a pair of single or double quotes is broken, existing line breaks are kept, and no break is added where
/// one already follows. Only CR LF is inserted; no character is dropped. A width below 1 returns the text unchanged.
QString wrapHint(const QString& text, int width);

} // namespace text
