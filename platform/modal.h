// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "text/signoncodes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

// Every modal box, the sign-on prompt and shell "open" pass through here, so tests can answer them.
namespace platform {

enum class Answer { Ok, Cancel, Yes, No };

/// The application title, the window title of every box.
QString applicationTitle();

/// Plain message box with an OK button (title: the application title).
void showMessage(const QString& text, QWidget* parent = nullptr);
/// Question box with Yes and No; returns Yes or No. `defaultAnswer` is the button Enter presses (No where Yes
/// would throw work away).
Answer askQuestion(const QString& text, QWidget* parent = nullptr, Answer defaultAnswer = Answer::Yes);
/// The standard error box: the application title, the error text, an OK button; `details` (the technical cause)
/// sits behind the box's details button when it is not empty.
void showError(const QString& text, QWidget* parent = nullptr, const QString& details = QString());
/// Asks the desktop shell to open a URL or file; the result is not examined by callers.
bool openUrl(const QUrl& url);

struct SignOnPrompt {
    QString intro; // server banner
    QString message; // why the last try failed, or the verify-change request
    bool changeVerify = false; // ask for a new verify code twice instead of the codes
    bool unlock = false; // the idle lock: ask for the verify code alone (reply.verify); nullopt = sign off
};
/// The answer: access and verify for a sign-on, verify alone for the lock, newVerify and confirm for a change.
using SignOnReply = SignOnCodes;
/// Sign-on prompt; nullopt = Cancel. Uses the registered real dialog unless a test armed an answer.
std::optional<SignOnReply> askSignOn(const SignOnPrompt& prompt);
/// The real sign-on dialog (registered by the program at start).
void setSignOnHandler(std::function<std::optional<SignOnReply>(const SignOnPrompt&)> handler);

/// Test seam: queued answers are used in order by the calls above instead of showing a window.
/// Every shown text is recorded. A box asked for with no armed answer fails the test (recorded, answered Ok/No).
namespace testing {
    void enable(bool on);
    void setNextAnswer(Answer answer);
    void setNextSignOn(std::optional<SignOnReply> reply);
    struct Shown {
        enum class Kind { Message, Question, Error, SignOn, OpenUrl } kind;
        QString text;
        QString details; // error boxes: the technical cause behind the details button
    };
    const std::vector<Shown>& shown();
    /// Armed answers that were never used, plus boxes that came without an armed answer.
    QStringList problems();
    void reset();
} // namespace testing

} // namespace platform
