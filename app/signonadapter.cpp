// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "app/signonadapter.h"

#include "platform/modal.h"

#include <utility>

std::optional<SignOnUi::Codes> SignOnAdapter::askCodes(const QString& intro, const QString& message)
{
    platform::SignOnPrompt prompt;
    prompt.intro = intro;
    prompt.message = message;
    std::optional<platform::SignOnReply> reply = platform::askSignOn(prompt);
    mCancelled = !reply;
    if (!reply)
        return std::nullopt;
    // Moved, not copied, so the only live copies are the ones the broker wipes after sending.
    return reply;
}

std::optional<SignOnUi::NewVerify> SignOnAdapter::askNewVerify(const QString& message)
{
    platform::SignOnPrompt prompt;
    prompt.message = message;
    prompt.changeVerify = true;
    std::optional<platform::SignOnReply> reply = platform::askSignOn(prompt);
    mCancelled = !reply;
    if (!reply)
        return std::nullopt;
    return reply;
}

void SignOnAdapter::showText(const QString& text)
{
    if (!text.isEmpty())
        platform::showMessage(text);
}

void SignOnAdapter::showGreeting(const QString& text)
{
    if (text.isEmpty())
        return;
    if (mGreeting)
        mGreeting(text);
    else
        platform::showMessage(text);
}
