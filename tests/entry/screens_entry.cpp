// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Takes the README's screenshots of the reference list, the multiple-field dialog and the insurance form: run
// under a real X server (xvfb-run -a zelreg_entry_screens DIR). It starts a demo zelregd, signs on as the demo
// clerk, loads a demo patient on ADMISSION and enters the fields as a clerk would.
#include "tests/app/screens_support.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "dialogs/InsuranceForm.h"
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/uMFI.h"
#include "dialogs/upointerRef.h"
#include "fields/fieldediting.h"
#include "platform/hints.h"
#include "platform/modal.h"
#include "text/pieces.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using screens::fieldBox;
using screens::settle;
using screens::shoot;

void enter(QWidget* box)
{
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(box, &in);
}

// Runs `inside` once `dialog` is up (it is shown modally by the action that follows).
void whenShown(QWidget* dialog, const std::function<void()>& inside)
{
    auto* timer = new QTimer(dialog);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, dialog, [timer, dialog, inside] {
        if (!dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        inside();
    });
    timer->start();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    screens::setUp(argc, argv);
    zeltest::LiveServer server;
    if (!screens::startServer(server, 50, QStringLiteral("clerk")))
        return 1;

    // The server's greeting and the insurance form's question are answered as they come.
    auto* boxes = new QTimer(qApp);
    boxes->setInterval(50);
    QObject::connect(boxes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click() : box->accept();
    });
    boxes->start();

    AppWindows windows(screens::clientArgs(server));
    if (!windows.running())
        return 1;
    TForm1& form = windows.mainWindow();
    form.show();
    screens::chooseForm(form, QStringLiteral("ADMISSION"));
    form.move(20, 20);
    TForm2* selection = form.dialogs().selectPatient;
    QTimer::singleShot(200, selection, [selection] { screens::findByName(selection, QStringLiteral("ALVAREZ,D")); });
    form.findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    settle();
    QScreen* screen = form.screen();

    // The reference list beside the window, a state found by typing in the field.
    QWidget* state = fieldBox(form, QStringLiteral("STATE"));
    if (auto* box = qobject_cast<QLineEdit*>(state))
        box->clear();
    state->setFocus(Qt::TabFocusReason);
    enter(state);
    TForm3* list = form.dialogs().referenceList;
    QTest::keyClicks(state, "TEX");
    shoot(form.frameGeometry().united(list->frameGeometry()), screen, QStringLiteral("reference-list.png"));
    QTest::keyClick(state, Qt::Key_Return);

    // Two aliases added; the shot shows the entry list with the stored entries, the marker and the new ones.
    TForm4* multiple = form.dialogs().multipleInput;
    whenShown(multiple, [multiple, screen] {
        for (const char* alias : { "ALVAREZ,DANNY", "ALVAREZ,D J" }) {
            QTest::keyClicks(multiple->findChild<QLineEdit*>(QStringLiteral("elbl0")), alias);
            multiple->sbAddClick();
        }
        QTest::keyClicks(multiple->findChild<QLineEdit*>(QStringLiteral("elbl0")), "ALVAREZ,DAN");
        QTest::keyClicks(multiple->findChild<QLineEdit*>(QStringLiteral("elbl1")), "666-01-2345");
        shoot(multiple->frameGeometry(), screen, QStringLiteral("multiple-field.png"));
        multiple->sbFinishedClick();
    });
    enter(fieldBox(form, QStringLiteral("ALIAS")));

    // One policy on the insurance form.
    TForm7* insurance = form.dialogs().insurance;
    whenShown(insurance, [insurance, screen] {
        insurance->cbxInsCo->setCurrentIndex(insurance->cbxInsCo->findText(QStringLiteral("DEMO SENIOR ADVANTAGE")));
        insurance->rbGrpPolicyYes->click();
        QTest::keyClicks(insurance->eGrpPolicy, "G-4410");
        QTest::keyClicks(insurance->ePolicy, "SA-2231-77");
        insurance->cbxPlanType->setCurrentIndex(insurance->cbxPlanType->findText(QStringLiteral("TRICARE")));
        insurance->cbxGuarantor->setCurrentIndex(insurance->cbxGuarantor->findText(QStringLiteral("VETERAN")));
        insurance->cbGSOFYes->click();
        QTest::keyClicks(insurance->eEmployer, "ZELWORKS");
        QTest::keyClicks(insurance->eBillAddr, "100 CONGRESS AVE");
        QTest::keyClicks(insurance->eBillPostalC, "78701");
        insurance->iZipGoClick();
        shoot(insurance->frameGeometry(), screen, QStringLiteral("insurance-form.png"));
        insurance->Finished1Click();
    });
    enter(fieldBox(form, QStringLiteral("INSURANCE TYPE")));
    settle();
    return 0;
}
