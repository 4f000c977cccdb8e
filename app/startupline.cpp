// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "app/startupline.h"

#include "text/convert.h"
#include "text/pieces.h"

StartupValues readStartupLine(const QStringList& answer)
{
    if (answer.isEmpty())
        throw text::EIndexError(0);
    const QString& line = answer.at(0);
    StartupValues values;
    if (line == QLatin1String("0")) {
        values.signedOff = true;
        return values;
    }
    values.managerLevel = text::strToInt(text::piece(line, QLatin1Char('^'), 1));
    values.defaultFormName = text::piece(line, QLatin1Char('^'), 4);
    values.userKey = text::piece(line, QLatin1Char('^'), 5);
    return values;
}

QList<FormItem> formItems(const QStringList& answer, int first)
{
    QList<FormItem> items;
    for (int n = first; n < answer.size(); ++n) {
        if (answer.at(n).contains(QLatin1String("[ID]")))
            break;
        items.append({ n, answer.at(n) });
    }
    return items;
}
