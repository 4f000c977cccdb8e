// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "broker/trpcbroker.h"

/// Sign-on answers from standard input: two lines (access, then verify), without echo on a terminal.
/// A verify-code change reads two more lines. End of input counts as Cancel.
class ConsoleSignOn : public SignOnUi {
public:
    ConsoleSignOn();
    std::optional<Codes> askCodes(const QString& intro, const QString& message) override;
    std::optional<NewVerify> askNewVerify(const QString& message) override;
    void showText(const QString& text) override;

    /// The last reason the server gave (a refusal), for the closing message.
    QString lastMessage() const { return mLastMessage; }
    bool cancelled() const { return mCancelled; }

private:
    std::optional<QByteArray> readSecret(const char* prompt);

    bool mInteractive;
    bool mIntroShown = false;
    bool mCancelled = false;
    QString mLastMessage;
};
