// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/TM.h"

#include "dialogs/workspace.h"

TForm6::TForm6(Workspace& workspace, QWidget* parent)
    : QDialog(parent, Qt::Dialog)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Template Management"));
}

TForm6::~TForm6() = default;
