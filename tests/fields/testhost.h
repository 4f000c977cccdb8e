// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "fields/fieldediting.h"
#include "fields/formbuilder.h"

#include <QLineEdit>
#include <QStringList>

#include <functional>

// Records every handler call as "handler:control" and applies the changed mark like the main window does.
class RecordingHost : public fields::FieldHost {
public:
    void colorText(QWidget* control) override
    {
        calls << QStringLiteral("colorText:") + control->objectName();
        if (applyMark)
            fields::colorText(control);
    }
    void fieldExit(QLineEdit* edit) override
    {
        calls << QStringLiteral("fieldExit:") + edit->objectName();
        if (onExit)
            onExit(edit);
    }
    void dateExit(QLineEdit* edit) override { calls << QStringLiteral("dateExit:") + edit->objectName(); }
    void pointerFile(QLineEdit* edit) override { calls << QStringLiteral("pointerFile:") + edit->objectName(); }
    void multipleField(QLineEdit* edit) override { calls << QStringLiteral("multipleField:") + edit->objectName(); }
    void insurForm(QLineEdit* edit) override { calls << QStringLiteral("insurForm:") + edit->objectName(); }

    QStringList calls;
    bool applyMark = true;
    std::function<void(QLineEdit*)> onExit;
};
