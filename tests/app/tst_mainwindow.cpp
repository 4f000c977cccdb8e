// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The main window's start-up: menu bar, connection settings, sign-on against a live zelregd, and the two fixed
// failures, in-process through the modal seam and as a real process for the exit status.
#include "tests/e2e/e2e_support.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"
#include "tests/support/widgetinput.h"

#include "app/zel1.h"
#include "dialogs/ZEL_SelPt.h"
#include "fields/fieldediting.h"
#include "fields/formbuilder.h"
#include "fields/patientdata.h"
#include "platform/connection.h"
#include "platform/menustyle.h"
#include "platform/modal.h"
#include "rpc/regrpc.h"
#include "text/pieces.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using platform::testing::Shown;

using zeltest::typeText;

using e2e::shownOf;

namespace {

platform::SignOnReply codes(const QByteArray& access, const QByteArray& verify)
{
    return platform::SignOnReply { access, verify };
}

// A good sign-on: the codes (the greeting goes to the status line, no box to answer).
void armSignOn(const zeltest::DemoUser& user) { platform::testing::setNextSignOn(codes(user.access, user.verify)); }

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void menuBarInOrder_data();
    void menuBarInOrder();
    void windowDesign();
    void noSettingsShowsFixedMessage();
    void signOnFillsFormsMenu_data();
    void signOnFillsFormsMenu();
    void wrongCodesThenRightCodes();
    void cancelledSignOnEndsQuietly();
    void serverDownCannotConnect();
    void invalidPortEndsLikeAnUnreachableServer_data();
    void invalidPortEndsLikeAnUnreachableServer();
    void helpOpensLocalPage();
    void workIsNeverLostWithoutAsking_data();
    void workIsNeverLostWithoutAsking();
    void clearLeavesSelectPtOffUntilAFormIsShown();
    void cancelledSelectionWithoutPatientDoesNothing();
    void serverRestartSignsOnAgainAndKeepsTheForm();
    void keyboardReachesTheCommands();
    void tabRunsThroughTheFieldsAndNothingElse();
    void firstFieldHasTheFocusAfterBuildAndLoad();
    void ctrlFTypeANameEnterFindsThePatient();
    void dateIsEchoedWhenLeftAndABirthTimeIsRefused();
    void charactersTheWireCannotCarryAreRefusedWithAWord_data();
    void charactersTheWireCannotCarryAreRefusedWithAWord();
    void exitStatusOfFixedFailures_data();
    void exitStatusOfFixedFailures();
    void helpAndVersionNameTheOptionsAndTheBuild();

private:
    std::unique_ptr<TForm1> startWith(const QStringList& args);
    /// Signed on as the clerk with the ADMISSION form built, shown on the screen.
    std::unique_ptr<TForm1> withForm();
    static QLineEdit* field(TForm1& form, const QString& caption);
    QStringList serverArgs() const;
    void writeConnectFile(const QByteArray& content);

    zeltest::LiveServer mServer;
    QTemporaryDir mDir;
    QString mConnectFile;
    QStringList mMovedAside; // the site's own settings files, put back at the end
    zeltest::DemoUser mClerk;
    zeltest::DemoUser mManager;
};

void TestMainWindow::initTestCase()
{
    QString noServer;
    if (!zeltest::LiveServer::available(&noServer))
        QSKIP(qPrintable(noServer));
    platform::testing::enable(true);
    QApplication::setStyle(platform::createMenuKeyStyle(QStringLiteral("Fusion")));
    QVERIFY(mDir.isValid());
#ifdef Q_OS_WIN
    // Windows looks only where a site puts the settings: the test has those places to itself while it runs.
    const platform::ConnectionPaths fixed = platform::connectionPaths();
    mConnectFile = fixed.connectFile;
    QVERIFY(QDir().mkpath(QFileInfo(mConnectFile).absolutePath()));
    for (const QString& path : { fixed.shortcut, fixed.connectFile }) {
        if (QFile::exists(path)) {
            QFile::remove(path + QStringLiteral(".zeltest-aside"));
            QVERIFY2(QFile::rename(path, path + QStringLiteral(".zeltest-aside")), qPrintable(path));
            mMovedAside.append(path);
        }
    }
#else
    mConnectFile = mDir.filePath(QStringLiteral("connect.txt"));
    // Nothing outside the test's folder may be consulted.
    qputenv("ZELREG_SHORTCUT", mDir.filePath(QStringLiteral("no-such.lnk")).toLocal8Bit());
    qputenv("ZELREG_CONNECT_FILE", mConnectFile.toLocal8Bit());
#endif
    mClerk = zeltest::demoUser(QStringLiteral("clerk"));
    mManager = zeltest::demoUser(QStringLiteral("manager"));
    QVERIFY2(!mClerk.access.isEmpty() && !mManager.access.isEmpty(), "data/demo-users.tsv has a clerk and a manager");
    QVERIFY2(mServer.start(), qPrintable(mServer.error()));
}

void TestMainWindow::init()
{
    platform::testing::reset();
    QFile::remove(mConnectFile);
}

void TestMainWindow::cleanup()
{
    const QStringList problems = platform::testing::problems();
    platform::testing::reset();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestMainWindow::cleanupTestCase()
{
    if (!mConnectFile.isEmpty())
        QFile::remove(mConnectFile);
    for (const QString& path : std::as_const(mMovedAside)) {
        QFile::remove(path);
        QVERIFY2(QFile::rename(path + QStringLiteral(".zeltest-aside"), path), qPrintable(path));
    }
}

std::unique_ptr<TForm1> TestMainWindow::startWith(const QStringList& args) { return std::make_unique<TForm1>(args); }

std::unique_ptr<TForm1> TestMainWindow::withForm()
{
    armSignOn(mClerk);
    auto form = startWith(serverArgs());
    for (QAction* item : form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions()) {
        if (item->data().toString() == QLatin1String("ADMISSION"))
            item->trigger();
    }
    form->show();
    return form;
}

QLineEdit* TestMainWindow::field(TForm1& form, const QString& caption)
{
    for (int n = 0; n < form.fieldLines().size(); ++n) {
        if (text::piece(form.fieldLines().at(n), QLatin1Char('^'), 1) == caption)
            return qobject_cast<QLineEdit*>(fields::findEntry(form.fieldHost(), n));
    }
    return nullptr;
}

QStringList TestMainWindow::serverArgs() const
{
    return { QStringLiteral("s=") + mServer.host(), QStringLiteral("p=") + QString::number(mServer.port()) };
}

void TestMainWindow::writeConnectFile(const QByteArray& content)
{
    QFile file(mConnectFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void TestMainWindow::menuBarInOrder_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("submenu");
    QTest::addColumn<bool>("enabledSignedOn"); // as a clerk after the start-up

    QTest::newRow("0 Clear") << 0 << "Clear1"
                             << "&Clear" << false << true;
    QTest::newRow("1 Exit") << 1 << "Exit1"
                            << "E&xit" << false << true;
    QTest::newRow("2 Forms") << 2 << "Forms1"
                             << "&Forms" << true << true;
    QTest::newRow("3 Save") << 3 << "Save1"
                            << "&Save" << false << true;
    QTest::newRow("4 N2") << 4 << "N2"
                          << "|" << false << true;
    QTest::newRow("5 Select Pt") << 5 << "SelectPt1"
                                 << "Select &Pt" << false << false;
    QTest::newRow("6 N1") << 6 << "N1"
                          << "|" << false << true;
    QTest::newRow("7 Help") << 7 << "Help1"
                            << "&Help" << false << true;
    QTest::newRow("8 Utilities") << 8 << "Utilities1"
                                 << "&Utilities" << true << false;
}

void TestMainWindow::menuBarInOrder()
{
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, submenu);
    QFETCH(bool, enabledSignedOn);

    armSignOn(mClerk);
    auto form = startWith(serverArgs());
    QCOMPARE(form->startupResult(), TForm1::Startup::Running);
    const QList<QAction*> items = form->menuBar()->actions();
    QCOMPARE(items.size(), 9);
    QAction* item = items.at(position);
    QCOMPARE(item->objectName(), name);
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->menu() != nullptr, submenu);
    QCOMPARE(item->isEnabled(), enabledSignedOn);
    QCOMPARE(form->findChild<QAction*>(name), item);
    if (name == QLatin1String("Utilities1")) {
        const QList<QAction*> tools = item->menu()->actions();
        QCOMPARE(tools.size(), 2);
        QCOMPARE(tools.at(0)->objectName(), QStringLiteral("AdHocFieldList1"));
        QCOMPARE(tools.at(0)->text(), QStringLiteral("&Ad Hoc Field List"));
        QCOMPARE(tools.at(1)->objectName(), QStringLiteral("AddEditaTemplate1"));
        QCOMPARE(tools.at(1)->text(), QStringLiteral("&Template/User Management"));
    }
}

void TestMainWindow::windowDesign()
{
    platform::testing::setNextAnswer(platform::Answer::Ok); // the missing-settings message
    auto form = startWith({});
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form->windowTitle(), QStringLiteral("ZEL Client Registration"));
    QCOMPARE(form->palette().color(QPalette::Window), QColor(207, 215, 252));
    QCOMPARE(qRound(form->windowOpacity() * 255), 235);
    QCOMPARE(form->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form->font().pointSize(), 8);
    QCOMPARE(form->minimumSize(), form->maximumSize()); // not resizable
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    // The menu bar keeps the menu font although the window has its own.
    QCOMPARE(form->menuBar()->font().pointSize(), 9);
    // Before any start-up reached the server, Utilities stays off and Select Pt keeps its designed state.
    QVERIFY(!form->findChild<QMenu*>(QStringLiteral("Utilities1"))->menuAction()->isEnabled());
    QVERIFY(form->findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled());
    QVERIFY(form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions().isEmpty());
}

void TestMainWindow::noSettingsShowsFixedMessage()
{
    platform::testing::setNextAnswer(platform::Answer::Ok);
    auto form = startWith({});
    QCOMPARE(form->startupResult(), TForm1::Startup::NoSettings);
    QVERIFY(form->exitCode() != 0);
    const QStringList messages = shownOf(Shown::Kind::Message);
    QCOMPARE(messages.size(), 1);
    const QString& text = messages.first();
    QVERIFY2(text.startsWith(QStringLiteral("I could not find ")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(";\nApplication not started.")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("#13#10")), qPrintable(text));
    QVERIFY2(text.contains(mConnectFile), qPrintable(text)); // names the file really looked for
    QVERIFY(shownOf(Shown::Kind::SignOn).isEmpty());
    QVERIFY(!form->broker().Connected());
}

void TestMainWindow::signOnFillsFormsMenu_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("viaFile");
    QTest::addColumn<bool>("utilities");

    QTest::newRow("clerk, own arguments") << "clerk" << false << false;
    QTest::newRow("manager, own arguments") << "manager" << false << true;
    QTest::newRow("clerk, connection file") << "clerk" << true << false;
}

void TestMainWindow::signOnFillsFormsMenu()
{
    QFETCH(QString, role);
    QFETCH(bool, viaFile);
    QFETCH(bool, utilities);

    const zeltest::DemoUser user = role == QLatin1String("clerk") ? mClerk : mManager;
    if (viaFile)
        writeConnectFile(QString::number(mServer.port()).toLatin1() + "\n" + mServer.host().toLatin1() + "\n");
    armSignOn(user);
    auto form = startWith(viaFile ? QStringList() : serverArgs());

    QCOMPARE(form->startupResult(), TForm1::Startup::Running);
    QVERIFY(form->broker().Connected());
    QCOMPARE(form->workspace().managerLevel > 0, utilities);
    QCOMPARE(form->workspace().defaultFormName, user.defaultForm);
    QVERIFY(!form->workspace().userKey.isEmpty());
    QCOMPARE(form->findChild<QMenu*>(QStringLiteral("Utilities1"))->menuAction()->isEnabled(), utilities);
    QVERIFY(!form->findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled());
    QCOMPARE(form->height(), 400);

    // Items T2, T3, ... carry the form lines of the answer kept in mData, up to the "[ID]" line.
    const QList<QAction*> items = form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions();
    QVERIFY(items.size() >= 3);
    const int idLine = form->fieldLines().indexOf(QStringLiteral("[ID]"));
    QVERIFY2(idLine > 2, qPrintable(form->fieldLines().join(QLatin1Char('|'))));
    QCOMPARE(items.size(), idLine - 2);
    QStringList captions;
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items.at(i)->objectName(), QStringLiteral("T%1").arg(i + 2));
        QCOMPARE(items.at(i)->data().toString(), form->fieldLines().at(i + 2));
        captions.append(items.at(i)->data().toString());
    }
    for (const char* name : { "ADMISSION", "DEMOGRAPHICS", "NEXT OF KIN" })
        QVERIFY2(captions.contains(QLatin1String(name)), qPrintable(captions.join(QLatin1Char('|'))));
    QCOMPARE(shownOf(Shown::Kind::SignOn).size(), 1);
}

void TestMainWindow::wrongCodesThenRightCodes()
{
    platform::testing::setNextSignOn(codes(mClerk.access, QByteArrayLiteral("NOT-THE-VERIFY")));
    armSignOn(mClerk);
    auto form = startWith(serverArgs());
    QCOMPARE(form->startupResult(), TForm1::Startup::Running);
    const QStringList prompts = shownOf(Shown::Kind::SignOn);
    QCOMPARE(prompts.size(), 2);
    // The second prompt says why the first try failed, and never repeats the codes.
    QVERIFY(!prompts.at(1).isEmpty());
    QVERIFY(prompts.at(1) != prompts.at(0));
    QVERIFY(!prompts.at(1).contains(QLatin1String(mClerk.access)));
    QVERIFY(!form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions().isEmpty());
    // The greeting is in the status line, not in a box; the failed attempt stays there until the clerk moves on.
    QVERIFY(shownOf(Shown::Kind::Message).isEmpty());
    auto* greeting = form->statusBar()->findChild<QLabel*>(QStringLiteral("lblGreeting"));
    QVERIFY(greeting);
    QVERIFY(greeting->isVisibleTo(form.get()));
    const QString status = greeting->text();
    QVERIFY2(status.startsWith(QStringLiteral("Good ")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("unsuccessful attempt")), qPrintable(status));
    // A menu's hint covers it for a moment; it comes back.
    form->statusBar()->showMessage(QStringLiteral("Save (Ctrl+S)"));
    form->statusBar()->clearMessage();
    QVERIFY(greeting->isVisibleTo(form.get()));
    QCOMPARE(greeting->text(), status);
    form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions().first()->trigger();
    QVERIFY(!greeting->isVisibleTo(form.get()));
}

void TestMainWindow::cancelledSignOnEndsQuietly()
{
    platform::testing::setNextSignOn(std::nullopt);
    auto form = startWith(serverArgs());
    QCOMPARE(form->startupResult(), TForm1::Startup::SignOnCancelled);
    QCOMPARE(form->exitCode(), 0);
    QVERIFY(shownOf(Shown::Kind::Message).isEmpty());
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());
    QVERIFY(!form->broker().Connected());
}

void TestMainWindow::serverDownCannotConnect()
{
    const int port = zeltest::closedLoopbackPort();
    platform::testing::setNextAnswer(platform::Answer::Ok);
    auto form = startWith({ QStringLiteral("s=127.0.0.1"), QStringLiteral("p=%1").arg(port) });
    QCOMPARE(form->startupResult(), TForm1::Startup::NotConnected);
    QCOMPARE(shownOf(Shown::Kind::Message),
        QStringList { QStringLiteral("Unable to connect to server 127.0.0.1 @ %1").arg(port) });
    QVERIFY(shownOf(Shown::Kind::SignOn).isEmpty());
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());
}

void TestMainWindow::invalidPortEndsLikeAnUnreachableServer_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    QTest::newRow("not a number") << QByteArray("127.0.0.1\nabc\n") << "Unable to connect to server 127.0.0.1 @ abc";
    QTest::newRow("beyond 65535") << QByteArray("127.0.0.1\n70000\n")
                                  << "Unable to connect to server 127.0.0.1 @ 70000";
    QTest::newRow("empty last line") << QByteArray("127.0.0.1\n9200\n\n") << "Unable to connect to server 127.0.0.1 @ ";
    QTest::newRow("only a server line") << QByteArray("127.0.0.1\n") << "Unable to connect to server 127.0.0.1 @ ";
    QTest::newRow("empty file") << QByteArray() << "Unable to connect to server  @ ";
    // Only the head of a huge file is read, and the message shows a short, printable part of the junk.
    QTest::newRow("a megabyte of zero bytes")
        << QByteArray(1 << 20, '\0') << "Unable to connect to server  @ ????????????????????...";
}

void TestMainWindow::invalidPortEndsLikeAnUnreachableServer()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);

    writeConnectFile(file);
    platform::testing::setNextAnswer(platform::Answer::Ok);
    auto form = startWith({});
    QCOMPARE(form->startupResult(), TForm1::Startup::NotConnected);
    QCOMPARE(form->exitCode(), 2);
    QCOMPARE(shownOf(Shown::Kind::Message), QStringList { message });
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());
    QVERIFY(shownOf(Shown::Kind::SignOn).isEmpty());
    QVERIFY(!form->broker().Connected());
}

void TestMainWindow::helpOpensLocalPage()
{
    platform::testing::setNextAnswer(platform::Answer::Ok);
    auto form = startWith({});
    form->findChild<QAction*>(QStringLiteral("Help1"))->trigger();
    const QStringList opened = shownOf(Shown::Kind::OpenUrl);
    QCOMPARE(opened.size(), 1);
    const QUrl url(opened.first());
    QVERIFY(url.isLocalFile());
    QVERIFY2(url.path().endsWith(QLatin1String("REROVA_ZQ_Help.html")), qPrintable(opened.first()));
}

void TestMainWindow::workIsNeverLostWithoutAsking_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("discard");
    for (const char* command : { "Exit", "close box", "Clear" }) {
        QTest::addRow("%s, keep", command) << command << false;
        QTest::addRow("%s, discard", command) << command << true;
    }
}

void TestMainWindow::workIsNeverLostWithoutAsking()
{
    QFETCH(QString, command);
    QFETCH(bool, discard);
    auto form = withForm();
    QLineEdit* name = field(*form, QStringLiteral("NAME"));
    QVERIFY(name);
    auto act = [&] {
        if (command == QLatin1String("Exit"))
            form->findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
        else if (command == QLatin1String("close box"))
            form->close();
        else
            form->findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
    };

    // Nothing typed yet: nothing to ask (Clear goes ahead; Exit and the close box would end the run).
    if (command == QLatin1String("Clear")) {
        act();
        QVERIFY(shownOf(Shown::Kind::Question).isEmpty());
        QVERIFY(form->fieldNames().isEmpty());
        for (QAction* item : form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions()) {
            if (item->data().toString() == QLatin1String("ADMISSION"))
                item->trigger();
        }
        name = field(*form, QStringLiteral("NAME"));
        QVERIFY(name);
    }

    QTest::keyClicks(name, QStringLiteral("DOE,JANE"));
    QVERIFY(fields::isChanged(name));
    platform::testing::setNextAnswer(discard ? platform::Answer::Yes : platform::Answer::No);
    act();
    QCOMPARE(shownOf(Shown::Kind::Question), QStringList { QStringLiteral("Discard the changes made on this form?") });
    if (!discard) {
        QVERIFY(form->isVisible());
        QCOMPARE(name->text(), QStringLiteral("DOE,JANE"));
    } else if (command == QLatin1String("Clear")) {
        QVERIFY(form->isVisible());
        QVERIFY(form->fieldNames().isEmpty());
    } else {
        QVERIFY(!form->isVisible());
    }

    // Lines of the multiple-field and insurance dialogs count as work too.
    if (!discard && command == QLatin1String("Clear")) {
        name->clear(); // white: no longer a change
        QVERIFY(!form->hasUnsavedWork());
        (*form->workspace().mults) << QStringLiteral("[Insurance]");
        platform::testing::setNextAnswer(platform::Answer::No);
        act();
        QCOMPARE((*form->workspace().mults), QStringList { QStringLiteral("[Insurance]") });
    }
}

void TestMainWindow::clearLeavesSelectPtOffUntilAFormIsShown()
{
    auto form = withForm();
    QVERIFY(form->findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled());
    form->findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
    QVERIFY(!form->findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled());
    form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions().first()->trigger();
    QVERIFY(!form->fieldNames().isEmpty());
    QVERIFY(form->findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled());
}

void TestMainWindow::cancelledSelectionWithoutPatientDoesNothing()
{
    // No selection window: the command returns as a cancelled dialog does.
    auto form = withForm();
    QLineEdit* name = field(*form, QStringLiteral("NAME"));
    QTest::keyClicks(name, QStringLiteral("DOE,JANE"));
    form->findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    QCOMPARE(form->broker().RemoteProcedure, QStringLiteral("QZ REG NEW PT")); // no load was asked for
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());
    QVERIFY(shownOf(Shown::Kind::Question).isEmpty());
    QCOMPARE(name->text(), QStringLiteral("DOE,JANE"));
    QVERIFY(fields::isChanged(name));

    // With a patient held, the repeated load would overwrite the change: asked first, and No keeps it.
    form->workspace().patientLine = QStringLiteral("HRN1 (1)^SOMEONE,ELSE^^");
    platform::testing::setNextAnswer(platform::Answer::No);
    form->findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    QCOMPARE(shownOf(Shown::Kind::Question).size(), 1);
    QCOMPARE(form->broker().RemoteProcedure, QStringLiteral("QZ REG NEW PT"));
    QCOMPARE(name->text(), QStringLiteral("DOE,JANE"));
}

void TestMainWindow::serverRestartSignsOnAgainAndKeepsTheForm()
{
    auto form = withForm();
    QLineEdit* name = field(*form, QStringLiteral("NAME"));
    QTest::keyClicks(name, QStringLiteral("ZELTEST,RESTART"));

    platform::testing::reset(); // the start-up's prompt is another test's business
    // While the server is away: a plain message, the technical cause behind the details, the form as it was.
    mServer.stop();
    bool restarted = false;
    auto serveAgain = qScopeGuard([&] {
        if (!restarted)
            mServer.restart(); // the tests after this one need a server
    });
    platform::testing::setNextAnswer(platform::Answer::Ok);
    form->findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    QCOMPARE(platform::testing::shown().size(), std::size_t(1));
    const Shown away = platform::testing::shown().back();
    QCOMPARE(away.kind, Shown::Kind::Error);
    QVERIFY2(away.text.contains(QStringLiteral("cannot be reached")), qPrintable(away.text));
    QVERIFY2(away.text.contains(QStringLiteral("work is kept")), qPrintable(away.text));
    QVERIFY2(!away.text.contains(QString::number(mServer.port())), qPrintable(away.text));
    QVERIFY2(away.details.contains(QStringLiteral("%1:%2").arg(mServer.host()).arg(mServer.port())),
        qPrintable(away.details));
    QVERIFY2(away.details.contains(QStringLiteral("QZ REG SAVE")), qPrintable(away.details));
    QCOMPARE(name->text(), QStringLiteral("ZELTEST,RESTART"));
    QVERIFY(fields::isChanged(name));

    // Back on the same port: the next command connects, asks for the codes, reopens the context and saves.
    restarted = true;
    QVERIFY2(mServer.restart(), qPrintable(mServer.error()));
    platform::testing::reset();
    armSignOn(mClerk);
    platform::testing::setNextAnswer(platform::Answer::Ok); // the server's refusal: a new patient needs more
    form->findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    const QStringList prompts = shownOf(Shown::Kind::SignOn);
    QCOMPARE(prompts.size(), 1);
    QVERIFY2(prompts.first().contains(QStringLiteral("Sign on again")), qPrintable(prompts.first()));
    const QStringList errors = shownOf(Shown::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Not saved")), qPrintable(errors.first()));
    QVERIFY(form->broker().Connected());
    QCOMPARE(name->text(), QStringLiteral("ZELTEST,RESTART"));
}

void TestMainWindow::keyboardReachesTheCommands()
{
    auto form = withForm();
    const struct {
        QAction* action;
        QKeySequence keys;
    } expected[] = { { form->findChild<QAction*>(QStringLiteral("Save1")), QKeySequence(Qt::CTRL | Qt::Key_S) },
        { form->findChild<QAction*>(QStringLiteral("SelectPt1")), QKeySequence(Qt::CTRL | Qt::Key_F) },
        { form->findChild<QAction*>(QStringLiteral("Clear1")), QKeySequence(Qt::CTRL | Qt::Key_L) },
        { form->findChild<QAction*>(QStringLiteral("Help1")), QKeySequence(Qt::Key_F1) },
        { form->findChild<QAction*>(QStringLiteral("Exit1")), QKeySequence(Qt::CTRL | Qt::Key_Q) } };
    for (const auto& [action, keys] : expected) {
        QCOMPARE(action->shortcut(), keys);
        QVERIFY2(action->toolTip().contains(keys.toString(QKeySequence::NativeText)), qPrintable(action->toolTip()));
    }
    // Every entry of the bar and of its menus has a mnemonic, each letter used once on the bar.
    QSet<QChar> letters;
    for (QAction* item : form->menuBar()->actions()) {
        if (item->text() == QLatin1String("|"))
            continue;
        const qsizetype amp = item->text().indexOf(u'&');
        QVERIFY2(amp >= 0 && amp + 1 < item->text().size(), qPrintable(item->text()));
        const QChar letter = item->text().at(amp + 1).toLower();
        QVERIFY2(!letters.contains(letter), qPrintable(item->text()));
        letters.insert(letter);
    }
    for (QAction* item : form->findChild<QMenu*>(QStringLiteral("Utilities1"))->actions())
        QVERIFY2(item->text().contains(u'&'), qPrintable(item->text()));
    // The forms the server offers get mnemonics of their own, one letter each, the names otherwise as sent.
    QSet<QChar> formLetters;
    for (QAction* item : form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions()) {
        const qsizetype amp = item->text().indexOf(u'&');
        QVERIFY2(amp >= 0, qPrintable(item->text()));
        QVERIFY2(!formLetters.contains(item->text().at(amp + 1).toLower()), qPrintable(item->text()));
        formLetters.insert(item->text().at(amp + 1).toLower());
        QCOMPARE(QString(item->text()).remove(amp, 1), item->data().toString());
    }
    QVERIFY(formLetters.size() >= 3);

    // F1 opens the help page without the mouse.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F1);
    QCOMPARE(shownOf(Shown::Kind::OpenUrl).size(), 1);
    // F10 puts the keyboard on the menu bar; the arrow keys move along it, Escape returns to the field.
    QLineEdit* name = field(*form, QStringLiteral("NAME"));
    name->setFocus();
    QVERIFY(!form->menuBar()->activeAction());
    QTest::keyClick(name, Qt::Key_F10);
    QCOMPARE(form->menuBar()->activeAction(), form->findChild<QAction*>(QStringLiteral("Clear1")));
    QVERIFY(form->menuBar()->hasFocus());
    QTest::keyClick(form->menuBar(), Qt::Key_Right);
    QCOMPARE(form->menuBar()->activeAction(), form->findChild<QAction*>(QStringLiteral("Exit1")));
    QTest::keyClick(form->menuBar(), Qt::Key_Escape);
    QVERIFY(!form->menuBar()->activeAction());
    QVERIFY(name->hasFocus());
}

void TestMainWindow::tabRunsThroughTheFieldsAndNothingElse()
{
    auto form = withForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QWidget* first = fields::findEntry(form->fieldHost(), 0);
    QWidget* last = nullptr;
    for (int n = form->fieldLines().size() - 1; n >= 0 && !last; --n)
        last = fields::findEntry(form->fieldHost(), n);
    QVERIFY(first && last && first != last);
    // Backwards from the first field: straight to the last one, scrolled into view.
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QWidget* now = QApplication::focusWidget();
    QVERIFY(now == last || now->parentWidget() == last); // a combo box's editor stands for it
    auto* scroll = qobject_cast<QScrollArea*>(form->centralWidget());
    QVERIFY(scroll);
    const QRect shown(scroll->widget()->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
    QVERIFY2(shown.contains(last->geometry()), "the last field is scrolled into view");
    // Forwards from the last field: back to the first, with no stop in between.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    now = QApplication::focusWidget();
    QVERIFY2(now == first || now->parentWidget() == first, qPrintable(now->objectName()));
}

void TestMainWindow::firstFieldHasTheFocusAfterBuildAndLoad()
{
    // A name typed straight after the form appears lands in NAME.
    auto form = withForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QLineEdit* name = field(*form, QStringLiteral("NAME"));
    QVERIFY(name);
    QTRY_COMPARE(QApplication::focusWidget(), name);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ZELTEST,FOCUS"));
    QCOMPARE(name->text(), QStringLiteral("ZELTEST,FOCUS"));
    name->clear();

    // After a load the cursor leaves the field it was in for the first one again, opening nothing on the way.
    QLineEdit* street = field(*form, QStringLiteral("STREET ADDRESS [LINE 1]"));
    QVERIFY(street);
    street->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), street);
    const QStringList patients = rpc::findPatientsByLetter(form->broker(), QStringLiteral("C"));
    QVERIFY(!patients.isEmpty());
    // With no selection window the command reloads the patient held, as after a cancelled dialog.
    form->workspace().patientLine = patients.first();
    form->findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    QCOMPARE(form->broker().RemoteProcedure, QStringLiteral("QZ REG GPD"));
    QCOMPARE(name->text(), text::piece(patients.first(), QLatin1Char('^'), 2));
    QTRY_COMPARE(QApplication::focusWidget(), name);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // A form asked for again from the menu: its first field too.
    street = field(*form, QStringLiteral("STREET ADDRESS [LINE 1]"));
    street->setFocus(Qt::TabFocusReason);
    form->findChild<QMenu*>(QStringLiteral("Forms1"))->actions().first()->trigger();
    QTRY_VERIFY(QApplication::focusWidget()
        && QApplication::focusWidget() == fields::firstEntryBox(form->fieldHost(), form->fieldNames()));
}

void TestMainWindow::ctrlFTypeANameEnterFindsThePatient()
{
    // The first opening of the session has the focus in ID/HRN: a name typed there must still find the patient.
    auto form = withForm();
    auto* dialog = new TForm2(form->workspace(), form.get());
    TForm1::Dialogs dialogs;
    dialogs.selectPatient = dialog; // the main window deletes it
    form->setDialogs(dialogs);
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QString wanted; // a name that only one patient has
    const QStringList patients = rpc::findPatientsByLetter(form->broker(), QStringLiteral("C"));
    for (const QString& line : patients) {
        const QString name = text::piece(line, QLatin1Char('^'), 2);
        if (patients.filter(QLatin1Char('^') + name).size() == 1 && name.contains(QLatin1Char(','))) {
            wanted = line;
            break;
        }
    }
    QVERIFY2(!wanted.isEmpty(), "a demo patient with a name of its own");
    const QString name = text::piece(wanted, QLatin1Char('^'), 2);

    QString focusedBox;
    bool stayedOpen = false;
    QTimer::singleShot(0, dialog, [&] {
        // Keys that did not close the dialog fail the test instead of leaving it waiting.
        auto closeAnyway = qScopeGuard([&] {
            stayedOpen = dialog->isVisible();
            if (stayedOpen)
                dialog->reject();
        });
        // The application's active window, not the dialog's own word: Windows says a window is active before Qt
        // has moved the focus into it.
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog && QApplication::focusWidget(); }))
            return;
        QWidget* box = QApplication::focusWidget();
        focusedBox = box->objectName();
        QTest::keyClicks(box, name.toLower());
        QTest::keyClick(box, Qt::Key_Return);
        if (dialog->isVisible()) // several rows: the first is current, Enter takes it
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(focusedBox, QStringLiteral("eIDHRN"));
    QVERIFY(!stayedOpen);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(form->workspace().patientKey, fields::patientKeyFrom(wanted));
    QCOMPARE(field(*form, QStringLiteral("NAME"))->text(), name);
}

void TestMainWindow::dateIsEchoedWhenLeftAndABirthTimeIsRefused()
{
    auto form = withForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QLineEdit* dob = field(*form, QStringLiteral("DATE OF BIRTH"));
    QVERIFY(dob);
    dob->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(dob, QStringLiteral("t-1"));
    QTest::keyClick(dob, Qt::Key_Tab);
    const QString yesterday = QLocale::c().toString(QDate::currentDate().addDays(-1), QStringLiteral("MMM dd,yyyy"));
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("DATE OF BIRTH: ") + yesterday.toUpper());

    // FileMan keeps a birth date as a day: a time is refused when the field is left and again by the save.
    dob->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(dob, QStringLiteral("@2PM"));
    QTest::keyClick(dob, Qt::Key_Tab);
    QVERIFY2(form->statusBar()->currentMessage().startsWith(
                 QStringLiteral("DATE OF BIRTH takes a day without a time of day, not \"@2PM\"")),
        qPrintable(form->statusBar()->currentMessage()));
    platform::testing::setNextAnswer(platform::Answer::Ok);
    form->findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    const QStringList errors = shownOf(Shown::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("without a time of day")), qPrintable(errors.first()));
    QVERIFY(form->broker().RemoteProcedure != QLatin1String("QZ REG SAVE"));
    QCOMPARE(dob->text(), QStringLiteral("@2PM"));
}

void TestMainWindow::charactersTheWireCannotCarryAreRefusedWithAWord_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("word");
    QTest::newRow("caret") << "CALLED^TWICE"
                           << "CALLEDTWICE"
                           << "\"^\"";
    QTest::newRow("letter outside Windows-1252")
        << QStringLiteral("1 \u0141\u00D3D\u0179 ST") << QStringLiteral("1 \u00D3D ST")
        << QStringLiteral("cannot be stored by the server");
    QTest::newRow("euro sign and curly quotes pass")
        << QStringLiteral("\u20AC5 \u201CA\u201D") << QStringLiteral("\u20AC5 \u201CA\u201D") << QString();
}

void TestMainWindow::charactersTheWireCannotCarryAreRefusedWithAWord()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, word);
    auto form = withForm();
    QLineEdit* street = field(*form, QStringLiteral("STREET ADDRESS [LINE 1]"));
    QVERIFY(street);
    typeText(street, typed);
    QCOMPARE(street->text(), kept);
    const QString status = form->statusBar()->currentMessage();
    if (word.isEmpty())
        QVERIFY2(status.isEmpty(), qPrintable(status));
    else
        QVERIFY2(status.contains(word), qPrintable(status));
    // A paste with such a character is refused whole.
    if (!word.isEmpty()) {
        street->clear();
        street->insert(typed);
        QCOMPARE(street->text(), QString());
    }
}

void TestMainWindow::exitStatusOfFixedFailures_data()
{
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("no settings") << false << 1 << "I could not find ";
    QTest::newRow("server down") << true << 2 << "Unable to connect to server 127.0.0.1 @ ";
}

void TestMainWindow::exitStatusOfFixedFailures()
{
    QFETCH(bool, serverDown);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    QStringList args;
    if (serverDown)
        args << QStringLiteral("s=127.0.0.1") << QStringLiteral("p=%1").arg(zeltest::closedLoopbackPort());
    program.start(QStringLiteral(ZELREG_SEAMED_PATH), args);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("message box: ") + message), qPrintable(err));
}

// --help and the man page list every option word the connection settings take; --version names the commit.
void TestMainWindow::helpAndVersionNameTheOptionsAndTheBuild()
{
    const auto run = [](const QString& option) {
        QProcess program;
        program.start(QStringLiteral(ZELREG_SEAMED_PATH), { option });
        if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            return QString();
        return QString::fromLocal8Bit(program.readAllStandardOutput());
    };
    const QString help = run(QStringLiteral("--help"));
    QFile page(qEnvironmentVariable("ZEL_SOURCE_DIR") + QStringLiteral("/dist/man/zelreg.1"));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString man = QString::fromUtf8(page.readAll());
    for (const char* word : { "s=HOST p=PORT", "tls ", "tlsca=FILE", "idle=SECONDS" })
        QVERIFY2(help.contains(QLatin1String(word)),
            qPrintable(QStringLiteral("%1 missing from --help:\n%2").arg(word, help)));
    for (const char* entry : { ".B tls\n", ".BI tlsca= FILE\n", ".BI idle= SECONDS\n", ".B \\-\\-version\n" })
        QVERIFY2(man.contains(QLatin1String(entry)), qPrintable(QStringLiteral("%1 missing from zelreg.1").arg(entry)));

    const QString version = run(QStringLiteral("--version")).trimmed();
    static const QRegularExpression form(QStringLiteral(
        "^zelreg \\d+\\.\\d+\\.\\d+ \\((commit [0-9A-Za-z._+-]+|commit not known: built outside git)\\)$"));
    QVERIFY2(form.match(version).hasMatch(), qPrintable(version));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
