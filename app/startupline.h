// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// What the start-up takes from the "QZ REG MAIN" answer.
struct StartupValues {
    bool signedOff = false; // the start-up line was exactly "0": nothing more is read
    int managerLevel = 0;
    QString defaultFormName;
    QString userKey;
};

/// Reads line 0 of the answer: "0", or level ^ - ^ - ^ default form ^ user key. Throws the piece index error for
/// an empty answer or fewer than five pieces, and the conversion error for a level that is not a decimal integer.
StartupValues readStartupLine(const QStringList& answer);

/// One Forms-menu item: the answer line it came from and its caption.
struct FormItem {
    int line;
    QString caption;
};

/// Lines from `first` up to the first one holding "[ID]" (case-sensitive, anywhere in the line).
QList<FormItem> formItems(const QStringList& answer, int first = 2);
