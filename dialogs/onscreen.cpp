// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/onscreen.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

const QWidget* ownerOf(const QWidget* window)
{
    const QWidget* parent = window->parentWidget();
    return parent ? parent->window() : nullptr;
}

// The frame around a window's client area: its own once known, else its owner's, which the same window
// manager draws alike (a dialog is placed before it is first shown, when Qt knows no frame yet).
QMargins frameMargins(const QWidget* window)
{
    const auto margins = [](const QWidget* w) {
        const QRect frame = w->frameGeometry();
        const QRect client = w->geometry();
        return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom());
    };
    QMargins own = margins(window);
    if (!own.isNull() || window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return own;
    const QWidget* owner = ownerOf(window);
    return owner ? margins(owner) : own;
}

QPoint onScreenTopLeft(const QWidget* window, const QPoint& frameTopLeft)
{
    const QScreen* screen = ownerScreen(window);
    if (!screen)
        return frameTopLeft;
    const QRect area = screen->availableGeometry();
    const QMargins margins = frameMargins(window);
    const QSize size = window->size().grownBy(margins);
    // Right and bottom first, so a window larger than the screen keeps its title bar reachable.
    const int x = std::max(area.left(), std::min(frameTopLeft.x(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(frameTopLeft.y(), area.bottom() + 1 - size.height()));
    return { x, y };
}

// Whether a shown window is one of the program's dialogs (or the tool window of the reference list), not a
// popup, a tool tip or a main window.
bool isDialogWindow(const QWidget* widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool || qobject_cast<const QDialog*>(widget);
}

class DialogPlacement : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Only a dialog the program placed: one nobody placed is centred by Qt or the window manager, which
            // know where it goes better than a guess at a frame they have not drawn yet.
            if (isDialogWindow(widget) && widget->testAttribute(Qt::WA_Moved))
                keepOnOwnerScreen(widget);
        }
        return false;
    }
};

} // namespace

QScreen* ownerScreen(const QWidget* window)
{
    if (const QWidget* owner = ownerOf(window); owner && owner->screen())
        return owner->screen();
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

void placeOnScreen(QWidget* window, const QPoint& topLeft) { window->move(onScreenTopLeft(window, topLeft)); }

void keepOnOwnerScreen(QWidget* window)
{
    const QMargins margins = frameMargins(window);
    const QPoint frameTopLeft = window->geometry().topLeft() - QPoint(margins.left(), margins.top());
    const QPoint wanted = onScreenTopLeft(window, frameTopLeft);
    if (wanted != frameTopLeft)
        window->move(wanted);
}

void keepDialogsOnScreen()
{
    static DialogPlacement* placement = nullptr;
    if (placement || !QCoreApplication::instance())
        return;
    placement = new DialogPlacement(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(placement);
}
