// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "broker/trpcbroker.h"

/// The broker's sign-on questions, answered through the platform seam (the real dialog, or a test's answers).
class SignOnAdapter : public SignOnUi {
public:
    std::optional<Codes> askCodes(const QString& intro, const QString& message) override;
    std::optional<NewVerify> askNewVerify(const QString& message) override;
    void showText(const QString& text) override;
};
