// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/support/scriptedsignon.h"

namespace zeltest {

// Records the prompt, then plays the front of `codes`. An entry without a value answers like a
// cancelled prompt; an empty queue gives the same result but also counts in `unexpected`.
std::optional<SignOnUi::Codes> ScriptedSignOn::askCodes(const QString& intro, const QString& message)
{
    intros.append(intro);
    codeMessages.append(message);
    // Runs before the queue is looked at, so the hook can still add the answer to this very
    // prompt.
    if (whileAsking)
        whileAsking();
    if (codes.empty()) {
        ++unexpected;
        return std::nullopt;
    }
    std::optional<Codes> answer;
    if (codes.front())
        answer = Codes { std::move(codes.front()->first), std::move(codes.front()->second) };
    codes.pop_front();
    return answer;
}

std::optional<SignOnUi::NewVerify> ScriptedSignOn::askNewVerify(const QString& message)
{
    verifyMessages.append(message);
    if (newVerify.empty()) {
        ++unexpected;
        return std::nullopt;
    }
    std::optional<NewVerify> answer;
    // An entry without a value is used up too, leaving the answer empty.
    if (newVerify.front()) {
        answer.emplace();
        answer->newVerify = std::move(newVerify.front()->first);
        answer->confirm = std::move(newVerify.front()->second);
    }
    newVerify.pop_front();
    return answer;
}

} // namespace zeltest
