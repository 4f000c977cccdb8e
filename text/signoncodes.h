// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>

#include <utility>

/// What a person typed at a sign-on prompt, from the window to the broker. Each code has its own field whatever
/// the prompt asked: the sign-on fills access and verify, the idle lock verify alone, a verify-code change
/// newVerify and confirm. The broker wipes the buffers once the codes are sent.
struct SignOnCodes {
    SignOnCodes() = default;
    /// A sign-on's answer.
    SignOnCodes(QByteArray accessCode, QByteArray verifyCode)
        : access(std::move(accessCode))
        , verify(std::move(verifyCode))
    {
    }
    /// A verify-code change's answer.
    static SignOnCodes change(QByteArray newCode, QByteArray confirmation)
    {
        SignOnCodes codes;
        codes.newVerify = std::move(newCode);
        codes.confirm = std::move(confirmation);
        return codes;
    }

    QByteArray access;
    QByteArray verify;
    QByteArray newVerify;
    QByteArray confirm;

    /// Overwrites every code in place.
    void wipe()
    {
        for (QByteArray* code : { &access, &verify, &newVerify, &confirm })
            code->fill('\0');
    }
};
