// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "app/helppage.h"

#include <QStandardPaths>
#include <QString>

QUrl helpPageUrl()
{
#ifdef Q_OS_WIN
    return QUrl(QStringLiteral("file:///c:/QZREG/REROVA_ZQ_Help.html"));
#else
    const QString relative = QStringLiteral("zelreg/REROVA_ZQ_Help.html");
    QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + relative;
    return QUrl::fromLocalFile(path);
#endif
}
