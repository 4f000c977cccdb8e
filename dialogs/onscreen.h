// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

class QPoint;
class QScreen;
class QWidget;

/// The screen a window belongs on: the one its owner (the window it was opened from) is on, else its own.
QScreen* ownerScreen(const QWidget* window);

/// Moves a top-level window to `topLeft` (its frame's corner), shifted as little as needed to stand wholly on
/// its owner's screen: the dialogs place themselves beside the main window, which may touch the screen's edge.
void placeOnScreen(QWidget* window, const QPoint& topLeft);

/// Shifts a top-level window as little as needed to stand wholly on its owner's screen. A frame the window
/// manager has not reported yet is taken to be as wide as the owner's.
void keepOnOwnerScreen(QWidget* window);

/// From now on every dialog the program places is kept wholly on its owner's screen whenever it is shown, however
/// it was placed (once at creation, beside a main window that may have moved since). One it does not place is
/// left to Qt's and the window manager's centring over its owner.
void keepDialogsOnScreen();
