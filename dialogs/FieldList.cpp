// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/FieldList.h"

#include "dialogs/workspace.h"

TForm5::TForm5(Workspace& workspace, QWidget* parent)
    : QDialog(parent, Qt::Dialog)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("AD HOC FIELD SELECTION"));
}

TForm5::~TForm5() = default;
