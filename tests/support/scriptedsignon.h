// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "broker/trpcbroker.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace zeltest {

/// Sign-on answers queued by the test; every question it was asked is kept.
class ScriptedSignOn : public SignOnUi {
public:
    using Pair = std::optional<std::pair<QByteArray, QByteArray>>;
    std::deque<Pair> codes;
    std::deque<Pair> newVerify;
    QStringList intros;
    QStringList codeMessages;
    QStringList verifyMessages;
    QStringList shown;
    int unexpected = 0;
    /// Runs while the prompt is "open", before it answers (the clerk typing slowly).
    std::function<void()> whileAsking;

    std::optional<Codes> askCodes(const QString& intro, const QString& message) override;
    std::optional<NewVerify> askNewVerify(const QString& message) override;
    void showText(const QString& text) override { shown.append(text); }
};

/// Answers every sign-on prompt with the same codes, without a person.
class FixedSignOn : public SignOnUi {
public:
    std::optional<Codes> askCodes(const QString&, const QString&) override
    {
        return Codes { QByteArray("RPCTEST1"), QByteArray("rpctest1!") };
    }
    std::optional<NewVerify> askNewVerify(const QString&) override { return std::nullopt; }
    void showText(const QString&) override { }
};

} // namespace zeltest
