// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QRect>

// Where the reference list stands and how wide it is, kept apart from its window so tests reach it directly.
namespace reflist {

/// The narrowest list (its designed width) and the widest it grows to for long rows.
inline constexpr int kMinWidth = 192;
inline constexpr int kMaxWidth = 420;
/// Pixels between the list and the window it stands beside.
inline constexpr int kGap = 5;

/// The list's frame: `usual` (the place the asking window gives it, at the size it wants) when that lies wholly
/// on `available` and clear of `asking` (the asking window's frame). Otherwise beside `asking`: on its right
/// where the list fits there, else on its left, else on the side with more room, narrowed to that room but not
/// below `minWidth` (the frame's width at the designed width); its top level with the asking window's top,
/// moved up as far as needed to end on the screen. Whatever the room, the result lies on `available` as far as
/// its size allows. A null `available` (no screen known) leaves `usual` as it is.
QRect placement(const QRect& usual, int minWidth, const QRect& asking, const QRect& available);

/// The client width that shows a row of `widestText` pixels whole (with the row's margins of about one
/// average character, `averageChar`, on each side and a vertical scroll bar of `scrollBar` pixels), between
/// kMinWidth and kMaxWidth.
int listWidth(int widestText, int averageChar, int scrollBar);

/// The pixels of a row's text that the list shows at client width `width` (the rest is cut, and the row gets
/// its whole text as its tool tip).
int textRoom(int width, int averageChar, int scrollBar);

} // namespace reflist
