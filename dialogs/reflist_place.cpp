// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/reflist_place.h"

#include <algorithm>

namespace reflist {

namespace {
    // Moved as little as needed to lie on `area`; a frame larger than the area keeps its top-left corner on it.
    QRect keptOn(QRect frame, const QRect& area)
    {
        frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
        frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
        return frame;
    }
} // namespace

QRect placement(const QRect& usual, int minWidth, const QRect& asking, const QRect& available)
{
    if (available.isNull())
        return usual;
    if (available.contains(usual) && (asking.isNull() || !usual.intersects(asking)))
        return usual;
    if (asking.isNull())
        return keptOn(usual, available);

    QRect frame = usual;
    const int roomRight = available.right() - asking.right() - kGap;
    const int roomLeft = asking.left() - kGap - available.left();
    bool right = true;
    if (roomRight >= frame.width())
        right = true;
    else if (roomLeft >= frame.width())
        right = false;
    else {
        right = roomRight >= roomLeft;
        frame.setWidth(
            std::max(std::min(frame.width(), std::max(roomRight, roomLeft)), std::min(minWidth, frame.width())));
    }
    frame.moveLeft(right ? asking.right() + 1 + kGap : asking.left() - kGap - frame.width());
    frame.moveTop(asking.top());
    return keptOn(frame, available);
}

namespace {
    // The list box's frame and the item's own padding, beside the text margins.
    constexpr int kFramePixels = 8;
} // namespace

int listWidth(int widestText, int averageChar, int scrollBar)
{
    return std::clamp(widestText + 2 * averageChar + scrollBar + kFramePixels, kMinWidth, kMaxWidth);
}

int textRoom(int width, int averageChar, int scrollBar) { return width - 2 * averageChar - scrollBar - kFramePixels; }

} // namespace reflist
