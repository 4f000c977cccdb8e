// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The main window's start-up over answers a real server would not give on demand: the "0" line, short and
// unreadable start-up lines, a refused context. A fake listener on loopback answers "QZ REG MAIN" as each row says.
#include "tests/support/fakelistener.h"

#include "app/appwindows.h"
#include "app/zel1.h"
#include "dialogs/FieldList.h"
#include "dialogs/InsuranceForm.h"
#include "dialogs/TM.h"
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/uMFI.h"
#include "dialogs/upointerRef.h"
#include "platform/hints.h"
#include "platform/modal.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using platform::testing::Shown;

using zeltest::FakeListener;

namespace {

int countShown(Shown::Kind kind)
{
    const auto& shown = platform::testing::shown();
    return static_cast<int>(
        std::count_if(shown.begin(), shown.end(), [kind](const Shown& s) { return s.kind == kind; }));
}

// The height the window was designed with, as far as the screen lets it with room for the title bar.
int designedHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? std::min(1119, screen->availableGeometry().height() - 40) : 1119;
}

} // namespace

class TestStartupAnswers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startupLine_data();
    void startupLine();
    void refusedContextStillAsksForTheForms();
    void sevenWindowsInOrder();
    void fixedFailureCreatesNoDialog();
    void argumentsWithoutTwoEqualsAreAnErrorBox_data();
    void argumentsWithoutTwoEqualsAreAnErrorBox();

private:
    std::unique_ptr<TForm1> start();

    QTemporaryDir mDir;
    std::unique_ptr<FakeListener> mVista;
};

void TestStartupAnswers::initTestCase()
{
    platform::testing::enable(true);
    QVERIFY(mDir.isValid());
    // Nothing outside the test's folder may be consulted; the settings come from the arguments.
    qputenv("ZELREG_SHORTCUT", mDir.filePath(QStringLiteral("no-such.lnk")).toLocal8Bit());
    qputenv("ZELREG_CONNECT_FILE", mDir.filePath(QStringLiteral("no-such.txt")).toLocal8Bit());
}

void TestStartupAnswers::init()
{
    platform::testing::reset();
    // The start-up's first step sets the hint pause; each test starts from the usual one.
    platform::setHintHidePause(platform::kDefaultHintHidePause);
    mVista = std::make_unique<FakeListener>();
    mVista->answerUnscripted(FakeListener::namingTheProcedure);
    QVERIFY(mVista->port() != 0);
}

void TestStartupAnswers::cleanup()
{
    mVista.reset();
    const QStringList problems = platform::testing::problems();
    platform::testing::reset();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

std::unique_ptr<TForm1> TestStartupAnswers::start()
{
    platform::testing::setNextSignOn(platform::SignOnReply { QByteArray("ANY1"), QByteArray("any1!") });
    return std::make_unique<TForm1>(
        QStringList { QStringLiteral("s=127.0.0.1"), QStringLiteral("p=%1").arg(mVista->port()) });
}

void TestStartupAnswers::startupLine_data()
{
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<bool>("errorBox"); // the start-up ends at the line with the standard error box
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("defaultForm");
    QTest::addColumn<QString>("userKey");
    QTest::addColumn<QStringList>("forms"); // "name=caption" of the Forms items, in order
    QTest::addColumn<bool>("utilities");
    QTest::addColumn<bool>("selectPt");
    QTest::addColumn<bool>("menuBuilt"); // steps after the line ran: height 400, answer kept in mData

    const QStringList none;
    QTest::newRow("manager line") << QStringList { "1^x^y^ADMISSION^42" } << false << 1 << "ADMISSION"
                                  << "42" << none << true << false << true;
    QTest::newRow("forms up to [ID]") << QStringList { "1^^^A^9", "HEADER", "ADMISSION", "DEMOGRAPHICS", "[ID]", "SSN" }
                                      << false << 1 << "A"
                                      << "9" << QStringList { "T2=ADMISSION", "T3=DEMOGRAPHICS" } << true << false
                                      << true;
    QTest::newRow("line 1 is never a form")
        << QStringList { "2^^^B^7", "[ID] HEADER", "ADMISSION", "X [ID] Y", "LATER" } << false << 2 << "B"
        << "7" << QStringList { "T2=ADMISSION" } << true << false << true;
    QTest::newRow("level 0 is read normally") << QStringList { "0^^^A^9", "HEADER", "ADMISSION" } << false << 0 << "A"
                                              << "9" << QStringList { "T2=ADMISSION" } << false << false << true;
    QTest::newRow("zero alone stops quietly") << QStringList { "0", "HEADER", "ADMISSION", "[ID]" } << false << 0 << ""
                                              << "" << none << false << true << false;
    QTest::newRow("empty answer") << QStringList {} << true << 0 << ""
                                  << "" << none << false << true << false;
    QTest::newRow("four pieces") << QStringList { "1^^^A", "HEADER", "ADMISSION" } << true << 0 << ""
                                 << "" << none << false << true << false;
    QTest::newRow("level not a number") << QStringList { "x^^^A^9", "HEADER", "ADMISSION" } << true << 0 << ""
                                        << "" << none << false << true << false;
}

void TestStartupAnswers::startupLine()
{
    QFETCH(QStringList, answer);
    QFETCH(bool, errorBox);
    QFETCH(int, level);
    QFETCH(QString, defaultForm);
    QFETCH(QString, userKey);
    QFETCH(QStringList, forms);
    QFETCH(bool, utilities);
    QFETCH(bool, selectPt);
    QFETCH(bool, menuBuilt);

    mVista->script("QZ REG MAIN", { FakeListener::linesOf(answer) });
    if (errorBox)
        platform::testing::setNextAnswer(platform::Answer::Ok);
    auto form = start();

    QCOMPARE(form->startupResult(), TForm1::Startup::Running);
    QVERIFY(form->broker().Connected());
    QCOMPARE(countShown(Shown::Kind::Error), errorBox ? 1 : 0);
    QCOMPARE(countShown(Shown::Kind::Message), 0);
    QCOMPARE(platform::hintHidePause(), 50000);
    if (!errorBox) {
        QCOMPARE(form->workspace().managerLevel, level);
        QCOMPARE(form->workspace().defaultFormName, defaultForm);
        QCOMPARE(form->workspace().userKey, userKey);
    }
    QStringList items;
    for (const QAction* item : form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions())
        items.append(item->objectName() + QLatin1Char('=') + item->data().toString());
    QCOMPARE(items, forms);
    QCOMPARE(form->findChild<QMenu*>(QStringLiteral("Utilities1"))->menuAction()->isEnabled(), utilities);
    QCOMPARE(form->findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled(), selectPt);
    QCOMPARE(form->height(), menuBuilt ? 400 : designedHeight());
    QCOMPARE(form->fieldLines(), menuBuilt ? answer : QStringList());
    QCOMPARE(form->workspace().patientKey, QString());
    QCOMPARE(form->workspace().currentFormName, QString());

    // "QZ REG MAIN" goes once, without parameters, whatever it answers.
    QCOMPARE(int(mVista->calls().size()), 1);
    QCOMPARE(QString::fromStdString(mVista->calls().front().request.name), QStringLiteral("QZ REG MAIN"));
    QVERIFY(mVista->calls().front().request.params.empty());
}

void TestStartupAnswers::refusedContextStillAsksForTheForms()
{
    mVista->script("XWB CREATE CONTEXT", { FakeListener::value("0") });
    mVista->script("QZ REG MAIN", { FakeListener::lines({ "0^^^A^9", "HEADER", "ADMISSION", "[ID]" }) });
    auto form = start();
    QCOMPARE(form->startupResult(), TForm1::Startup::Running);
    QCOMPARE(countShown(Shown::Kind::Error), 0);
    // The refusal is not looked at: "QZ REG MAIN" is still called and its forms fill the menu.
    QCOMPARE(int(mVista->calls().size()), 1);
    QCOMPARE(QString::fromStdString(mVista->calls().front().request.name), QStringLiteral("QZ REG MAIN"));
    QCOMPARE(form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions().size(), 1);
}

void TestStartupAnswers::sevenWindowsInOrder()
{
    mVista->script("QZ REG MAIN", { FakeListener::lines({ "1^^^A^9", "HEADER", "ADMISSION", "[ID]" }) });
    platform::testing::setNextSignOn(platform::SignOnReply { QByteArray("ANY1"), QByteArray("any1!") });
    AppWindows windows({ QStringLiteral("s=127.0.0.1"), QStringLiteral("p=%1").arg(mVista->port()) });
    QVERIFY(windows.running());
    TForm1& main = windows.mainWindow();
    QCOMPARE(
        main.findChild<QMenu*>(QStringLiteral("Forms1"))->actions().size(), 1); // the main window's start-up ran first
    QStringList dialogs;
    for (const QObject* child : main.children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget && widget->isWindow()) {
            dialogs.append(widget->objectName());
            QVERIFY2(widget->isHidden(), qPrintable(widget->objectName()));
        }
    }
    QCOMPARE(dialogs, (QStringList { "Form2", "Form3", "Form4", "Form5", "Form6", "Form7" }));
    const TForm1::Dialogs& kept = main.dialogs();
    const QList<const QObject*> held { kept.selectPatient, kept.referenceList, kept.multipleInput, kept.adHocList,
        kept.templates, kept.insurance };
    for (int i = 0; i < held.size(); ++i)
        QCOMPARE(held.at(i) ? held.at(i)->objectName() : QString(), dialogs.value(i));
}

void TestStartupAnswers::fixedFailureCreatesNoDialog()
{
    platform::testing::setNextAnswer(platform::Answer::Ok); // the missing-settings message
    AppWindows windows({});
    QVERIFY(!windows.running());
    QVERIFY(windows.mainWindow().exitCode() != 0);
    const TForm1::Dialogs& kept = windows.mainWindow().dialogs();
    QVERIFY(!kept.selectPatient && !kept.referenceList && !kept.multipleInput && !kept.adHocList && !kept.templates
        && !kept.insurance);
}

void TestStartupAnswers::argumentsWithoutTwoEqualsAreAnErrorBox_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    QTest::newRow("one =") << QStringList { "s=127.0.0.1" } << "List index out of bounds (2)";
    QTest::newRow("no =") << QStringList { "127.0.0.1", "9200" } << "List index out of bounds (1)";
}

void TestStartupAnswers::argumentsWithoutTwoEqualsAreAnErrorBox()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);

    platform::testing::setNextAnswer(platform::Answer::Ok);
    TForm1 form(args);
    // Not one of the fixed failures: the window opens, unconnected, with what the start-up had done.
    QCOMPARE(form.startupResult(), TForm1::Startup::Running);
    QCOMPARE(form.exitCode(), 0);
    QCOMPARE(countShown(Shown::Kind::Error), 1);
    QCOMPARE(platform::testing::shown().front().text, error);
    QCOMPARE(countShown(Shown::Kind::SignOn), 0);
    QVERIFY(!form.broker().Connected());
    QCOMPARE(platform::hintHidePause(), 50000);
    QVERIFY(form.findChild<QMenu*>(QStringLiteral("Forms1"))->actions().isEmpty());
    QVERIFY(mVista->calls().empty());
}

QTEST_MAIN(TestStartupAnswers)
#include "tst_startupanswers.moc"
