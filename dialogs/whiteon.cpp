// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/whiteon.h"

#include <QAbstractButton>
#include <QColor>
#include <QPalette>
#include <QWidget>

void paintWhiteOn(QWidget* window, const QColor& background)
{
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

void styleFlatButton(QAbstractButton* button)
{
    // The rules go from the general to the particular: a later state wins over an earlier one.
    button->setStyleSheet(
        QStringLiteral("QPushButton, QToolButton { color: white; background: transparent;"
                       " border: 1px solid transparent; border-radius: 2px; padding: 0px; }"
                       "QPushButton:hover, QToolButton:hover { border-color: rgba(255, 255, 255, 170);"
                       " background: rgba(255, 255, 255, 40); }"
                       "QPushButton:pressed, QToolButton:pressed { background: rgba(0, 0, 0, 50); }"
                       "QPushButton:focus, QToolButton:focus { border: 2px solid rgb(255, 210, 63); }"
                       "QPushButton:disabled, QToolButton:disabled { color: rgba(255, 255, 255, 95);"
                       " border-color: transparent; background: transparent; }"));
}
