// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "broker/trpcbroker.h"
#include "platform/modal.h"

// The broker's sign-on questions go to the platform seam, where each test arms its answers.
class SeamSignOn : public SignOnUi {
public:
    std::optional<Codes> askCodes(const QString& intro, const QString& message) override
    {
        auto reply = platform::askSignOn({ intro, message, false });
        if (!reply)
            return std::nullopt;
        return reply;
    }
    std::optional<NewVerify> askNewVerify(const QString&) override { return std::nullopt; }
    void showText(const QString&) override { }
};
