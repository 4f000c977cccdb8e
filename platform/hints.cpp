// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/hints.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

namespace platform {

namespace {
    int gHintHidePause = kDefaultHintHidePause;
    QPointer<HintFilter> gFilter;
}

void setHintHidePause(int ms) { gHintHidePause = ms; }

int hintHidePause() { return gHintHidePause; }

void setHint(QWidget* widget, const QString& text, int hidePauseMs)
{
    if (widget)
        widget->setToolTip(text);
    setHintHidePause(hidePauseMs);
}

bool HintFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    // Without a hint of its own the widget lets the event travel on to its parent, as usual.
    if (widget->toolTip().isEmpty())
        return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), gHintHidePause);
    return true;
}

HintFilter* installHintFilter()
{
    if (!gFilter && qApp) {
        gFilter = new HintFilter(qApp);
        qApp->installEventFilter(gFilter);
    }
    return gFilter.data();
}

} // namespace platform
