// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Takes the README's screenshots of the main window: run under a real X server (xvfb-run -a zelreg_screens DIR).
// It starts a demo zelregd, signs on as the demo clerk, and drives the real windows and boxes.
#include "screens_support.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "dialogs/ZEL_SelPt.h"
#include "fields/fieldediting.h"
#include "platform/helppage.h"
#include "platform/helpwindow.h"
#include "platform/hints.h"
#include "platform/modal.h"
#include "text/pieces.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using screens::settle;
using screens::shoot;

// Boxes are real here: each one that comes up is photographed when it has a name, then answered with OK.
void answerBoxes(const QString& shotName)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, shotName] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        if (!shotName.isEmpty())
            shoot(box, shotName);
        box->accept();
    });
    timer->start();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    screens::setUp(argc, argv);
    zeltest::LiveServer server;
    if (!screens::startServer(server, 200, QStringLiteral("clerk")))
        return 1;

    // A short idle time: the lock comes at the end, after the other pictures (programmed steps are no input).
    AppWindows windows(screens::clientArgs(server) << QStringLiteral("idle=25"));
    if (!windows.running())
        return 1;
    TForm1& form = windows.mainWindow();
    form.show();
    form.move(40, 20);
    shoot(&form, QStringLiteral("main-startup.png"));

    // The Forms menu open over the empty window.
    form.menuBar()->setActiveAction(form.findChild<QMenu*>(QStringLiteral("Forms1"))->menuAction());
    settle();
    shoot(form.frameGeometry().united(form.findChild<QMenu*>(QStringLiteral("Forms1"))->geometry()), form.screen(),
        QStringLiteral("main-forms-menu.png"));
    form.findChild<QMenu*>(QStringLiteral("Forms1"))->close();
    form.menuBar()->setActiveAction(nullptr);

    screens::chooseForm(form, QStringLiteral("ADMISSION"));
    form.move(40, 20);

    // The letter search over the demo patients, a name found by typing in the results.
    TForm2* letters = form.dialogs().selectPatient;
    QTimer::singleShot(200, letters, [letters] {
        letters->AlphaList(QStringLiteral("M"));
        if (auto* results = letters->findChild<QListWidget*>(QStringLiteral("lbClients")))
            results->keyboardSearch(QStringLiteral("MO"));
        shoot(letters, QStringLiteral("selpt-results.png"));
        letters->reject();
    });
    form.findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();

    // A demo patient found by name, then the phone changed.
    TForm2* selection = form.dialogs().selectPatient;
    QTimer::singleShot(200, selection, [selection] { screens::findByName(selection, QStringLiteral("ALVAREZ,D")); });
    form.findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    if (auto* edit = qobject_cast<QLineEdit*>(screens::fieldBox(form, QStringLiteral("PHONE NUMBER [RESIDENCE]"))))
        edit->setText(QStringLiteral("512-555-0142"));
    shoot(&form, QStringLiteral("main-form.png"));

    // The main window's Help, in the program's own help window.
    platform::showHelpPage(platform::helpPageUrl(QStringLiteral("REROVA_ZQ_Help.html")));
    if (platform::HelpWindow* help = platform::helpWindow()) {
        help->move(60, 40);
        shoot(help, QStringLiteral("help-window.png"));
        help->close();
    }

    answerBoxes(QStringLiteral("save-answer.png"));
    form.findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    settle();

    // Left alone, the session locks: the prompt over the covered windows.
    bool unlocked = false;
    screens::shootNextUnlock(QStringLiteral("idle-lock.png"), &unlocked);
    QElapsedTimer waited;
    waited.start();
    while (!unlocked && waited.elapsed() < 90000)
        QApplication::processEvents(QEventLoop::AllEvents, 100);
    if (!unlocked)
        std::fprintf(stderr, "the session did not lock: no idle-lock.png\n");
    settle();
    return unlocked ? 0 : 1;
}
