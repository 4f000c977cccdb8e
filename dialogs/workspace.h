// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

class TRPCBroker;

/// Session state that the main window owns and the dialogs read and write.
struct Workspace {
    TRPCBroker* broker = nullptr; // RPCBroker1 of the main window
    int managerLevel = 0;
    QString defaultFormName;
    QString userKey;
    QString currentFormName;
    QString patientLine; // set by the patient selection dialog
    QString patientKey;
    QString refTargetForm;
    QString refTargetName;
    QString multFieldKey;
};
