// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/uMFI.h"

#include "dialogs/workspace.h"

TForm4::TForm4(Workspace& workspace, QWidget* parent)
    : QDialog(parent, Qt::Dialog)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Multiple Field Input"));
}

TForm4::~TForm4() = default;
