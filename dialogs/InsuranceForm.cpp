// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/InsuranceForm.h"

#include "dialogs/workspace.h"

TForm7::TForm7(Workspace& workspace, QWidget* parent)
    : QDialog(parent, Qt::Dialog)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Insurance Form"));
}

TForm7::~TForm7() = default;
