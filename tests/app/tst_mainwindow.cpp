// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The main window's start-up: menu bar, connection settings, sign-on against a live zelregd, and the two fixed
// failures, in-process through the modal seam and as a real process for the exit status.
#include "zelregdprocess.h"

#include "app/zel1.h"
#include "platform/modal.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using platform::testing::Shown;

namespace {

platform::SignOnReply codes(const QByteArray& access, const QByteArray& verify)
{
    return platform::SignOnReply { access, verify };
}

// A good sign-on: the codes, then OK on the server's greeting.
void armSignOn(const DemoUser& user)
{
    platform::testing::setNextSignOn(codes(user.access, user.verify));
    platform::testing::setNextAnswer(platform::Answer::Ok);
}

QStringList shownOf(Shown::Kind kind)
{
    QStringList out;
    for (const Shown& s : platform::testing::shown()) {
        if (s.kind == kind)
            out.append(s.text);
    }
    return out;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuBarInOrder_data();
    void menuBarInOrder();
    void windowDesign();
    void noSettingsShowsFixedMessage();
    void signOnFillsFormsMenu_data();
    void signOnFillsFormsMenu();
    void wrongCodesThenRightCodes();
    void cancelledSignOnCannotConnect();
    void serverDownCannotConnect();
    void badPortIsAnErrorBoxNotAnExit_data();
    void badPortIsAnErrorBoxNotAnExit();
    void helpOpensLocalPage();
    void exitStatusOfFixedFailures_data();
    void exitStatusOfFixedFailures();

private:
    std::unique_ptr<TForm1> startWith(const QStringList& args);
    QStringList serverArgs() const;
    void writeConnectFile(const QByteArray& content);

    ZelregdProcess mServer;
    QTemporaryDir mDir;
    QString mConnectFile;
    DemoUser mClerk;
    DemoUser mManager;
};

void TestMainWindow::initTestCase()
{
    if (ZelregdProcess::binary().isEmpty())
        QSKIP("zelregd is not part of this build");
    platform::testing::enable(true);
    QVERIFY(mDir.isValid());
    mConnectFile = mDir.filePath(QStringLiteral("connect.txt"));
    // Nothing outside the test's folder may be consulted.
    qputenv("ZELREG_SHORTCUT", mDir.filePath(QStringLiteral("no-such.lnk")).toLocal8Bit());
    qputenv("ZELREG_CONNECT_FILE", mConnectFile.toLocal8Bit());
    mClerk = demoUser(QStringLiteral("clerk"));
    mManager = demoUser(QStringLiteral("manager"));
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

std::unique_ptr<TForm1> TestMainWindow::startWith(const QStringList& args) { return std::make_unique<TForm1>(args); }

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
                             << "Clear" << false << true;
    QTest::newRow("1 Exit") << 1 << "Exit1"
                            << "Exit" << false << true;
    QTest::newRow("2 Forms") << 2 << "Forms1"
                             << "Forms" << true << true;
    QTest::newRow("3 Save") << 3 << "Save1"
                            << "Save" << false << true;
    QTest::newRow("4 N2") << 4 << "N2"
                          << "|" << false << true;
    QTest::newRow("5 Select Pt") << 5 << "SelectPt1"
                                 << "Select Pt" << false << false;
    QTest::newRow("6 N1") << 6 << "N1"
                          << "|" << false << true;
    QTest::newRow("7 Help") << 7 << "Help1"
                            << "Help" << false << true;
    QTest::newRow("8 Utilities") << 8 << "Utilities1"
                                 << "Utilities" << true << false;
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
        QCOMPARE(tools.at(0)->text(), QStringLiteral("Ad Hoc Field List"));
        QCOMPARE(tools.at(1)->objectName(), QStringLiteral("AddEditaTemplate1"));
        QCOMPARE(tools.at(1)->text(), QStringLiteral("Template/User Management"));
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
    QVERIFY(!form->Utilities1->menuAction()->isEnabled());
    QVERIFY(form->SelectPt1->isEnabled());
    QVERIFY(form->Forms1->actions().isEmpty());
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

    const DemoUser user = role == QLatin1String("clerk") ? mClerk : mManager;
    if (viaFile)
        writeConnectFile(QString::number(mServer.port()).toLatin1() + "\n" + mServer.host().toLatin1() + "\n");
    armSignOn(user);
    auto form = startWith(viaFile ? QStringList() : serverArgs());

    QCOMPARE(form->startupResult(), TForm1::Startup::Running);
    QVERIFY(form->broker().Connected());
    QCOMPARE(form->workspace().managerLevel > 0, utilities);
    QCOMPARE(form->workspace().defaultFormName, user.defaultForm);
    QVERIFY(!form->workspace().userKey.isEmpty());
    QCOMPARE(form->Utilities1->menuAction()->isEnabled(), utilities);
    QVERIFY(!form->SelectPt1->isEnabled());
    QCOMPARE(form->height(), 400);

    // Items T2, T3, ... carry the form lines of the answer kept in mData, up to the "[ID]" line.
    const QList<QAction*> items = form->Forms1->actions();
    QVERIFY(items.size() >= 3);
    const int idLine = form->mData.indexOf(QStringLiteral("[ID]"));
    QVERIFY2(idLine > 2, qPrintable(form->mData.join(QLatin1Char('|'))));
    QCOMPARE(items.size(), idLine - 2);
    QStringList captions;
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items.at(i)->objectName(), QStringLiteral("T%1").arg(i + 2));
        QCOMPARE(items.at(i)->data().toString(), form->mData.at(i + 2));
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
    QVERIFY(!form->Forms1->actions().isEmpty());
}

void TestMainWindow::cancelledSignOnCannotConnect()
{
    platform::testing::setNextSignOn(std::nullopt);
    platform::testing::setNextAnswer(platform::Answer::Ok);
    auto form = startWith(serverArgs());
    QCOMPARE(form->startupResult(), TForm1::Startup::NotConnected);
    QVERIFY(form->exitCode() != 0);
    QCOMPARE(shownOf(Shown::Kind::Message),
        QStringList { QStringLiteral("Unable to connect to server %1 @ %2").arg(mServer.host()).arg(mServer.port()) });
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());
}

void TestMainWindow::serverDownCannotConnect()
{
    const int port = closedLoopbackPort();
    platform::testing::setNextAnswer(platform::Answer::Ok);
    auto form = startWith({ QStringLiteral("s=127.0.0.1"), QStringLiteral("p=%1").arg(port) });
    QCOMPARE(form->startupResult(), TForm1::Startup::NotConnected);
    QCOMPARE(shownOf(Shown::Kind::Message),
        QStringList { QStringLiteral("Unable to connect to server 127.0.0.1 @ %1").arg(port) });
    QVERIFY(shownOf(Shown::Kind::SignOn).isEmpty());
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());
}

void TestMainWindow::badPortIsAnErrorBoxNotAnExit_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("not a number") << QByteArray("127.0.0.1\nabc\n") << "'abc'";
    QTest::newRow("empty last line") << QByteArray("127.0.0.1\n9200\n\n") << "''";
    QTest::newRow("only a server line") << QByteArray("127.0.0.1\n") << "''";
    QTest::newRow("empty file") << QByteArray() << "''";
}

void TestMainWindow::badPortIsAnErrorBoxNotAnExit()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, errorPart);

    writeConnectFile(file);
    platform::testing::setNextAnswer(platform::Answer::Ok);
    auto form = startWith({});
    QCOMPARE(form->startupResult(), TForm1::Startup::Running);
    QCOMPARE(form->exitCode(), 0);
    const QStringList errors = shownOf(Shown::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(errorPart), qPrintable(errors.first()));
    QVERIFY(shownOf(Shown::Kind::Message).isEmpty());
    QVERIFY(!form->broker().Connected());
    QVERIFY(form->Forms1->actions().isEmpty());
}

void TestMainWindow::helpOpensLocalPage()
{
    platform::testing::setNextAnswer(platform::Answer::Ok);
    auto form = startWith({});
    form->Help1->trigger();
    const QStringList opened = shownOf(Shown::Kind::OpenUrl);
    QCOMPARE(opened.size(), 1);
    const QUrl url(opened.first());
    QVERIFY(url.isLocalFile());
    QVERIFY2(url.path().endsWith(QLatin1String("REROVA_ZQ_Help.html")), qPrintable(opened.first()));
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
        args << QStringLiteral("s=127.0.0.1") << QStringLiteral("p=%1").arg(closedLoopbackPort());
    program.start(QStringLiteral(ZELREG_SEAMED_PATH), args);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("message box: ") + message), qPrintable(err));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
