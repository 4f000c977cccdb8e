// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "app/program.h"

#include "app/appwindows.h"
#include "app/cmdline.h"
#include "app/idlelock.h"
#include "broker/signondialog.h"
#include "dialogs/onscreen.h"
#include "platform/accessible.h"
#include "platform/guard.h"
#include "platform/helpkeys.h"
#include "platform/hints.h"
#include "platform/menustyle.h"
#include "platform/modal.h"

#include <QApplication>

#include <optional>
#include <utility>

int runZelreg(int argc, char* argv[])
{
    if (const std::optional<int> status = zelregInfoOption(argc, argv))
        return *status;
    platform::GuardedApplication app(argc, argv);
    // Fusion draws palettes the same everywhere, and the changed mark is a palette colour.
    QApplication::setStyle(platform::createMenuKeyStyle(QStringLiteral("Fusion")));
    QApplication::setApplicationName(platform::applicationTitle());
    platform::installHintFilter();
    platform::installHelpKey();
    platform::installAccessibleNames();
    keepDialogsOnScreen();

    SignOnDialogUi signOnDialog;
    platform::setSignOnHandler(
        [&signOnDialog](const platform::SignOnPrompt& prompt) -> std::optional<platform::SignOnReply> {
            if (prompt.unlock) {
                std::optional<QByteArray> code = runUnlockDialog(prompt.message, QApplication::activeModalWidget());
                if (!code)
                    return std::nullopt;
                platform::SignOnReply reply;
                reply.verify = std::move(*code);
                return reply;
            }
            if (prompt.changeVerify)
                return signOnDialog.askNewVerify(prompt.message);
            return signOnDialog.askCodes(prompt.intro, prompt.message);
        });

    AppWindows windows(QApplication::arguments().mid(1));
    if (!windows.running())
        return windows.mainWindow().exitCode();
    windows.mainWindow().show();
    return QApplication::exec();
}
