// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/upointerRef.h"

#include "dialogs/workspace.h"

TForm3::TForm3(Workspace& workspace, QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Reference List"));
}

TForm3::~TForm3() = default;
