// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/guard.h"
#include "platform/hints.h"
#include "platform/menufont.h"
#include "platform/modal.h"
#include "platform/wiretext.h"
#include "text/convert.h"
#include "text/detailederror.h"
#include "text/pieces.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using platform::Answer;
using Kind = platform::testing::Shown::Kind;
namespace seam = platform::testing;

/// Hands the next real box to `answer` once it is up (looked for every 5 ms, 500 times at most); `answer` closes it.
void whenRealBoxShown(std::function<void(QMessageBox*)> answer)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer), polls = 0]() mutable {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box && ++polls < 500)
            return;
        timer->stop();
        timer->deleteLater();
        if (box)
            answer(box);
    });
    timer->start();
}

class Seam : public ::testing::Test {
protected:
    void SetUp() override
    {
        seam::reset();
        seam::enable(true);
    }
    void TearDown() override
    {
        seam::reset();
        seam::enable(false);
    }
};

TEST_F(Seam, ArmedAnswersAreUsedInOrder)
{
    seam::setNextAnswer(Answer::Yes);
    seam::setNextAnswer(Answer::Ok);
    seam::setNextAnswer(Answer::No);
    EXPECT_EQ(platform::askQuestion(QStringLiteral("Delete?")), Answer::Yes);
    platform::showMessage(QStringLiteral("Filed"));
    EXPECT_EQ(platform::askQuestion(QStringLiteral("Manager?")), Answer::No);
    EXPECT_TRUE(platform::openUrl(QUrl(QStringLiteral("file:///c:/QZREG/REROVA_ZQ_Help.html"))));

    ASSERT_EQ(seam::shown().size(), 4u);
    EXPECT_EQ(seam::shown()[0].kind, Kind::Question);
    EXPECT_EQ(seam::shown()[0].text, QStringLiteral("Delete?"));
    EXPECT_EQ(seam::shown()[1].kind, Kind::Message);
    EXPECT_EQ(seam::shown()[2].text, QStringLiteral("Manager?"));
    EXPECT_EQ(seam::shown()[3].kind, Kind::OpenUrl);
    EXPECT_EQ(seam::shown()[3].text, QStringLiteral("file:///c:/QZREG/REROVA_ZQ_Help.html"));
    EXPECT_TRUE(seam::problems().isEmpty()) << seam::problems().join(u'\n').toStdString();
}

TEST_F(Seam, BoxWithoutAnArmedAnswerIsAProblem)
{
    platform::showError(QStringLiteral("List index out of bounds (2)"));
    EXPECT_EQ(platform::askQuestion(QStringLiteral("Sure?")), Answer::No);
    const QStringList problems = seam::problems();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("List index out of bounds (2)")));
    EXPECT_TRUE(problems[1].contains(QStringLiteral("Sure?")));
}

TEST_F(Seam, UnusedAndUnfittingAnswersAreProblems)
{
    seam::setNextAnswer(Answer::Yes); // a message box cannot say Yes
    seam::setNextAnswer(Answer::No); // never used
    seam::setNextSignOn(platform::SignOnReply { "access", "verify" }); // never used
    platform::showMessage(QStringLiteral("Saved"));
    const QStringList problems = seam::problems();
    ASSERT_EQ(problems.size(), 3) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("answered with Yes")));
    EXPECT_TRUE(problems[1].contains(QStringLiteral("never used: No")));
    EXPECT_TRUE(problems[2].contains(QStringLiteral("sign-on")));
}

TEST_F(Seam, SignOnAnswersAndCancel)
{
    seam::setNextSignOn(platform::SignOnReply { "CLERK1", "clerk1!pass" });
    seam::setNextSignOn(std::nullopt);
    const auto first = platform::askSignOn({ QStringLiteral("Welcome"), QString(), false });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->access, QByteArray("CLERK1"));
    EXPECT_EQ(first->verify, QByteArray("clerk1!pass"));
    EXPECT_FALSE(platform::askSignOn({ QStringLiteral("Welcome"), QStringLiteral("Not a valid pair"), false }));
    EXPECT_FALSE(platform::askSignOn({}));
    ASSERT_EQ(seam::shown().size(), 3u);
    EXPECT_EQ(seam::shown()[1].text, QStringLiteral("Not a valid pair"));
    for (const auto& s : seam::shown())
        EXPECT_FALSE(s.text.contains(QStringLiteral("clerk1!pass")));
    EXPECT_EQ(seam::problems().size(), 1);
}

TEST_F(Seam, RegisteredHandlerAnswersOutsideTests)
{
    seam::enable(false);
    int calls = 0;
    platform::setSignOnHandler([&calls](const platform::SignOnPrompt& p) -> std::optional<platform::SignOnReply> {
        ++calls;
        if (p.changeVerify)
            return std::nullopt;
        return platform::SignOnReply { "a", "b" };
    });
    EXPECT_TRUE(platform::askSignOn({}));
    EXPECT_FALSE(platform::askSignOn({ QString(), QString(), true }));
    EXPECT_EQ(calls, 2);
    platform::setSignOnHandler(nullptr);
    EXPECT_FALSE(platform::askSignOn({}));
}

// The real box: application title, the text, one OK button.
TEST_F(Seam, RealErrorBoxCarriesTheApplicationTitle)
{
    seam::enable(false);
    QString title;
    QString text;
    int buttons = 0;
    whenRealBoxShown([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        buttons = static_cast<int>(box->buttons().size());
        box->accept();
    });
    platform::showError(QStringLiteral("Unable to connect"));
    EXPECT_EQ(title, QStringLiteral("VistA Registrration by Zelworks"));
    EXPECT_EQ(title, platform::applicationTitle());
    EXPECT_EQ(text, QStringLiteral("Unable to connect"));
    EXPECT_EQ(buttons, 1);
}

// The technical line waits behind the box's details button; the box itself says it plainly.
TEST_F(Seam, RealErrorBoxPutsTheCauseInItsDetails)
{
    seam::enable(false);
    QString text;
    QString details;
    whenRealBoxShown([&](QMessageBox* box) {
        text = box->text();
        details = box->detailedText();
        box->accept();
    });
    platform::showError(QStringLiteral("The server cannot be reached."), nullptr,
        QStringLiteral("Unable to connect to 127.0.0.1:9200: connection refused."));
    EXPECT_EQ(text, QStringLiteral("The server cannot be reached."));
    EXPECT_EQ(details, QStringLiteral("Unable to connect to 127.0.0.1:9200: connection refused."));
}

// Enter presses the default button: Yes as usual, No where Yes would throw work away.
TEST_F(Seam, RealQuestionBoxDefaultButton)
{
    seam::enable(false);
    for (const Answer wanted : { Answer::Yes, Answer::No }) {
        whenRealBoxShown([](QMessageBox* box) { box->defaultButton()->click(); });
        EXPECT_EQ(platform::askQuestion(QStringLiteral("Discard the changes?"), nullptr, wanted), wanted);
    }
}

struct GuardCase {
    const char* name;
    std::function<void()> action;
    QString shown;
    QString details = {};
};

TEST_F(Seam, GuardShowsEveryErrorAndLetsNothingEscape)
{
    const GuardCase cases[] = {
        { "index", [] { (void)text::piece(QStringLiteral("a^b"), u'^', 3); }, "List index out of bounds (2)" },
        { "conversion", [] { (void)text::strToInt(QStringLiteral("92x0")); }, "'92x0' is not a valid integer value" },
        { "runtime", [] { throw std::runtime_error("Unable to connect to server vista @ 9200"); },
            "Unable to connect to server vista @ 9200" },
        { "utf8_text", [] { throw std::runtime_error("Sch\xC3\xB6n"); }, QString::fromUtf8("Sch\xC3\xB6n") },
        { "not_std", [] { throw 42; }, "Unexpected error" },
        { "two_texts", [] { throw text::EDetailedError("Error returned by h:1 for X: No.", "No."); }, "No.",
            "Error returned by h:1 for X: No." },
        { "two_texts_without_a_message", [] { throw text::EDetailedError("Only technical"); }, "Only technical" },
    };
    for (const GuardCase& c : cases) {
        seam::reset();
        seam::setNextAnswer(Answer::Ok);
        bool finished = true;
        EXPECT_NO_THROW(finished = platform::guard(nullptr, c.action)) << c.name;
        EXPECT_FALSE(finished) << c.name;
        ASSERT_EQ(seam::shown().size(), 1u) << c.name;
        EXPECT_EQ(seam::shown()[0].kind, Kind::Error) << c.name;
        EXPECT_EQ(seam::shown()[0].text, c.shown) << c.name;
        EXPECT_EQ(seam::shown()[0].details, c.details) << c.name;
        EXPECT_TRUE(seam::problems().isEmpty()) << c.name;
    }
}

TEST_F(Seam, GuardRunsAnActionThatSucceedsWithoutABox)
{
    int ran = 0;
    EXPECT_TRUE(platform::guard(nullptr, [&ran] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(seam::shown().empty());
}

TEST_F(Seam, GuardedSlotForwardsArgumentsAndCatches)
{
    QLabel parent;
    int seen = 0;
    auto slot = platform::guarded(&parent, [&seen](int v) {
        seen = v;
        if (v < 0)
            throw std::runtime_error("negative");
    });
    slot(5);
    EXPECT_EQ(seen, 5);
    seam::setNextAnswer(Answer::Ok);
    EXPECT_NO_THROW(slot(-1));
    ASSERT_EQ(seam::shown().size(), 1u);
    EXPECT_EQ(seam::shown()[0].text, QStringLiteral("negative"));
}

// A handler that forgot its guard: whatever it throws ends its event in the error box, and the program goes on.
class Throwing : public QObject {
public:
    std::function<void()> onEvent;
    int seen = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++seen;
        if (onEvent)
            onEvent();
        return true;
    }
};

TEST_F(Seam, ExceptionPastAForgottenGuardEndsInTheErrorBox)
{
    ASSERT_NE(qobject_cast<platform::GuardedApplication*>(QCoreApplication::instance()), nullptr);
    struct Case {
        const char* name;
        std::function<void()> thrower;
        QString shown;
        QString details;
    };
    const Case cases[] = {
        { "plain", [] { throw std::runtime_error("List index out of bounds (4)"); },
            QStringLiteral("List index out of bounds (4)"), QString() },
        { "two texts", [] { throw text::EDetailedError("XWB at host:9200: lost", "The line was lost."); },
            QStringLiteral("The line was lost."), QStringLiteral("XWB at host:9200: lost") },
        { "no exception type", [] { throw 42; }, QStringLiteral("Unexpected error"), QString() },
    };
    for (const Case& c : cases) {
        seam::reset();
        Throwing target;
        target.onEvent = c.thrower;
        // Sent from code, and posted (the event loop's own way in, as a timer or a click comes).
        seam::setNextAnswer(Answer::Ok);
        QEvent sent(QEvent::User);
        EXPECT_NO_THROW(QCoreApplication::sendEvent(&target, &sent)) << c.name;
        seam::setNextAnswer(Answer::Ok);
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        EXPECT_NO_THROW(QCoreApplication::processEvents()) << c.name;
        EXPECT_EQ(target.seen, 2) << c.name;
        ASSERT_EQ(seam::shown().size(), 2u) << c.name;
        for (const seam::Shown& box : seam::shown()) {
            EXPECT_EQ(box.kind, Kind::Error) << c.name;
            EXPECT_EQ(box.text, c.shown) << c.name;
            EXPECT_EQ(box.details, c.details) << c.name;
        }
        EXPECT_TRUE(seam::problems().isEmpty()) << c.name;
        // The next event is delivered as ever.
        target.onEvent = nullptr;
        QEvent after(QEvent::User);
        EXPECT_TRUE(QCoreApplication::sendEvent(&target, &after)) << c.name;
        EXPECT_EQ(target.seen, 3) << c.name;
    }
}

TEST(Hints, PauseSettingAndFilter)
{
    EXPECT_EQ(platform::hintHidePause(), platform::kDefaultHintHidePause);
    EXPECT_EQ(platform::kDefaultHintHidePause, 2500);
    platform::HintFilter* filter = platform::installHintFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(platform::installHintFilter(), filter);

    QLabel label(QStringLiteral("SEX"));
    label.resize(100, 20);
    label.show();
    platform::setHint(&label, QStringLiteral("Enter M or F"), 5000);
    EXPECT_EQ(label.toolTip(), QStringLiteral("Enter M or F"));
    EXPECT_EQ(platform::hintHidePause(), 5000);

    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&label, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Enter M or F"));
    QToolTip::hideText();

    // A widget without a hint is left to the normal handling.
    QLabel bare(QStringLiteral("NAME"));
    QHelpEvent helpBare(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    EXPECT_FALSE(filter->eventFilter(&bare, &helpBare));
    platform::setHintHidePause(platform::kDefaultHintHidePause);
}

TEST(MenuFont, SetForMenusNowAndLater)
{
    const QFont font = platform::setMenuFont();
    EXPECT_EQ(font.families().value(0), QStringLiteral("Comic Sans MS"));
    EXPECT_EQ(font.pointSize(), 9);
    EXPECT_EQ(QApplication::font("QMenu").pointSize(), 9);
    EXPECT_EQ(QApplication::font("QMenuBar").families().value(0), QStringLiteral("Comic Sans MS"));
    // A widget takes its class's font when it is polished (before it is first shown); until then it has the
    // application font, 8 pt on Windows.
    QMenu menu;
    menu.ensurePolished();
    EXPECT_EQ(menu.font().families().value(0), QStringLiteral("Comic Sans MS"));
    EXPECT_EQ(menu.font().pointSize(), 9);
    QMenuBar bar;
    bar.ensurePolished();
    EXPECT_EQ(bar.font().pointSize(), 9);
    // Other widgets keep the application font.
    QLabel label;
    EXPECT_NE(label.font().families().value(0), QStringLiteral("Comic Sans MS"));
}

} // namespace

TEST(WireText, RefusesWhatTheServerCannotTakeWithAReason)
{
    struct Case {
        const char* name;
        QString text;
        bool refused;
        QString word;
    };
    const Case cases[] = {
        { "plain", QStringLiteral("1 MAIN ST"), false, {} },
        { "latin1_accents", QStringLiteral("JOS\u00c9 \u00d3D"), false, {} },
        { "windows1252_extras", QStringLiteral("\u20ac5 \u201cA\u201d \u2013 \u0160"), false, {} },
        { "caret", QStringLiteral("CALLED^TWICE"), true, QStringLiteral("\"^\"") },
        { "polish_l", QStringLiteral("1 \u0141\u00d3D\u0179 ST"), true, QStringLiteral("\"\u0141\"") },
        { "emoji_whole_pair", QStringLiteral("A\U0001F600"), true, QStringLiteral("\"\U0001F600\"") },
        { "c1_control_where_the_euro_is", QString(QChar(0x80)), true, QString(QChar(0x80)) },
    };
    platform::WireTextValidator validator;
    QStringList said;
    QObject::connect(&validator, &platform::WireTextValidator::refused, [&said](const QString& why) { said << why; });
    for (const Case& c : cases) {
        said.clear();
        QString text = c.text;
        int pos = 0;
        const QValidator::State state = validator.validate(text, pos);
        EXPECT_EQ(state == QValidator::Invalid, c.refused) << c.name;
        EXPECT_EQ(platform::wireTextProblem(c.text).isEmpty(), !c.refused) << c.name;
        EXPECT_EQ(said.size(), c.refused ? 1 : 0) << c.name;
        if (c.refused && !said.isEmpty()) {
            EXPECT_TRUE(said.first().contains(c.word)) << c.name << ": " << said.first().toStdString();
        }
    }
    // In an edit box a refused paste inserts nothing at all.
    QLineEdit edit;
    edit.setValidator(&validator);
    edit.setText(QStringLiteral("12"));
    edit.end(false);
    edit.insert(QStringLiteral("3^4"));
    EXPECT_EQ(edit.text(), QStringLiteral("12"));
}
