// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

class QAbstractButton;
class QColor;
class QWidget;

/// The look of the ad hoc field list, template management and the multiple-field dialog: the window filled with
/// `background`, its labels and flat buttons in white.
void paintWhiteOn(QWidget* window, const QColor& background);

/// A flat button of those windows: white caption, a gold ring while it has the keyboard focus (Tab must show where
/// Space will act), a light frame under the mouse, and a faded caption while it is disabled.
void styleFlatButton(QAbstractButton* button);
