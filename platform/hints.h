// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace platform {

/// The time a hint stays visible until the program sets its own, in milliseconds (the usual 2.5 seconds).
constexpr int kDefaultHintHidePause = 2500;

/// The application-wide time a hint stays visible (one setting for every window).
void setHintHidePause(int ms);
int hintHidePause();

/// Gives `widget` its hint and sets the application-wide hide pause, as the mouse-enter handlers do.
void setHint(QWidget* widget, const QString& text, int hidePauseMs);

/// Shows every tool tip for hintHidePause() instead of the style's short default.
class HintFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// Installs one HintFilter on the application (idempotent); returns it.
HintFilter* installHintFilter();

} // namespace platform
