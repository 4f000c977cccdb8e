// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/menufont.h"

#include <QApplication>

namespace platform {

QFont setMenuFont(const QString& family, int pointSize)
{
    QFont font(QApplication::font("QMenu"));
    // Free look-alikes first, then whatever the font matcher picks for a casual face.
    font.setFamilies({ family, QStringLiteral("Comic Neue"), QStringLiteral("Comic Relief") });
    font.setStyleHint(QFont::Cursive, QFont::PreferMatch);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    QApplication::setFont(font, "QMenuBar");
    QApplication::setFont(font, "QMenu");
    return font;
}

} // namespace platform
