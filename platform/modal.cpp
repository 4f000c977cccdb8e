// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/modal.h"

#include "platform/helpwindow.h"

#include <QDesktopServices>
#include <QMessageBox>

#include <deque>

namespace platform {

namespace {
    struct Seam {
        bool testing = false;
        std::deque<Answer> answers;
        std::deque<std::optional<SignOnReply>> signOns;
        std::vector<testing::Shown> shown;
        QStringList unarmed;
        std::function<std::optional<SignOnReply>(const SignOnPrompt&)> signOnHandler;
    };

    Seam& seam()
    {
        static Seam instance;
        return instance;
    }

    QString answerName(Answer a)
    {
        switch (a) {
        case Answer::Ok:
            return QStringLiteral("Ok");
        case Answer::Cancel:
            return QStringLiteral("Cancel");
        case Answer::Yes:
            return QStringLiteral("Yes");
        case Answer::No:
            return QStringLiteral("No");
        }
        return QStringLiteral("?");
    }

    QString kindName(testing::Shown::Kind kind)
    {
        switch (kind) {
        case testing::Shown::Kind::Message:
            return QStringLiteral("message box");
        case testing::Shown::Kind::Question:
            return QStringLiteral("question box");
        case testing::Shown::Kind::Error:
            return QStringLiteral("error box");
        case testing::Shown::Kind::SignOn:
            return QStringLiteral("sign-on prompt");
        case testing::Shown::Kind::OpenUrl:
            return QStringLiteral("open");
        }
        return QStringLiteral("box");
    }

    // Test mode: records the box and takes the next armed answer; a missing or unfitting answer is a problem.
    Answer answerArmed(
        testing::Shown::Kind kind, const QString& text, std::initializer_list<Answer> fitting, Answer fallback)
    {
        Seam& s = seam();
        s.shown.push_back({ kind, text, {} });
        if (s.answers.empty()) {
            s.unarmed.append(kindName(kind) + QStringLiteral(" without an armed answer: ") + text);
            return fallback;
        }
        const Answer a = s.answers.front();
        s.answers.pop_front();
        for (const Answer f : fitting) {
            if (a == f)
                return a;
        }
        s.unarmed.append(
            kindName(kind) + QStringLiteral(" answered with ") + answerName(a) + QStringLiteral(": ") + text);
        return fallback;
    }

    void showBox(QMessageBox::Icon icon, const QString& text, QWidget* parent)
    {
        QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok, parent);
        box.exec();
    }
} // namespace

QString applicationTitle() { return QStringLiteral("VistA Registrration by Zelworks"); }

void showMessage(const QString& text, QWidget* parent)
{
    if (seam().testing) {
        answerArmed(testing::Shown::Kind::Message, text, { Answer::Ok }, Answer::Ok);
        return;
    }
    showBox(QMessageBox::NoIcon, text, parent);
}

Answer askQuestion(const QString& text, QWidget* parent, Answer defaultAnswer)
{
    if (seam().testing)
        return answerArmed(testing::Shown::Kind::Question, text, { Answer::Yes, Answer::No }, Answer::No);
    QMessageBox box(QMessageBox::Question, applicationTitle(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void showError(const QString& text, QWidget* parent, const QString& details)
{
    if (seam().testing) {
        answerArmed(testing::Shown::Kind::Error, text, { Answer::Ok }, Answer::Ok);
        seam().shown.back().details = details;
        return;
    }
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parent);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

bool openUrl(const QUrl& url)
{
    if (seam().testing) {
        seam().shown.push_back({ testing::Shown::Kind::OpenUrl, url.toString(), {} });
        return true;
    }
    // Local help pages open in the program's own window: no desktop launcher needed.
    if (isLocalHelpPage(url)) {
        showHelpPage(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

std::optional<SignOnReply> askSignOn(const SignOnPrompt& prompt)
{
    Seam& s = seam();
    if (s.testing) {
        // Only the prompt's texts are recorded; the reply carries codes and is never kept.
        s.shown.push_back(
            { testing::Shown::Kind::SignOn, prompt.message.isEmpty() ? prompt.intro : prompt.message, {} });
        if (s.signOns.empty()) {
            s.unarmed.append(QStringLiteral("sign-on prompt without an armed answer"));
            return std::nullopt;
        }
        // Taken apart by hand: gcc 12 at -O2 warns falsely on moving the optional whole.
        const bool cancelled = !s.signOns.front().has_value();
        SignOnReply reply;
        if (!cancelled)
            reply = std::move(*s.signOns.front());
        s.signOns.pop_front();
        if (cancelled)
            return std::nullopt;
        return reply;
    }
    if (!s.signOnHandler)
        return std::nullopt;
    return s.signOnHandler(prompt);
}

void setSignOnHandler(std::function<std::optional<SignOnReply>(const SignOnPrompt&)> handler)
{
    seam().signOnHandler = std::move(handler);
}

namespace testing {
    void enable(bool on) { seam().testing = on; }

    void setNextAnswer(Answer answer) { seam().answers.push_back(answer); }

    void setNextSignOn(std::optional<SignOnReply> reply) { seam().signOns.push_back(std::move(reply)); }

    const std::vector<Shown>& shown() { return seam().shown; }

    QStringList problems()
    {
        const Seam& s = seam();
        QStringList out = s.unarmed;
        for (const Answer a : s.answers)
            out.append(QStringLiteral("armed answer never used: ") + answerName(a));
        for (std::size_t i = 0; i < s.signOns.size(); ++i)
            out.append(QStringLiteral("armed sign-on never used"));
        return out;
    }

    void reset()
    {
        Seam& s = seam();
        s.answers.clear();
        for (auto& reply : s.signOns) {
            if (reply)
                reply->wipe();
        }
        s.signOns.clear();
        s.shown.clear();
        s.unarmed.clear();
    }
} // namespace testing

} // namespace platform
