// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Takes the README's screenshots of the manager's windows: run under a real X server
// (xvfb-run -a zelreg_manager_screens DIR). It starts a demo zelregd, signs on as the demo manager and drives
// the ad hoc field list and template management as a manager would.
#include "tests/app/screens_support.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "dialogs/FieldList.h"
#include "dialogs/TM.h"
#include "dialogs/ZEL_SelPt.h"
#include "platform/hints.h"
#include "platform/modal.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using screens::settle;
using screens::shoot;

void whenShown(QWidget* window, std::function<void()> action)
{
    QTimer::singleShot(100, window, [window, action = std::move(action)]() mutable {
        if (!window->isVisible())
            return whenShown(window, std::move(action));
        action();
    });
}

void selectWhere(QListWidget* list, const std::function<bool(const QString&)>& wanted)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(wanted(list->item(i)->text()));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    screens::setUp(argc, argv);
    zeltest::LiveServer server;
    if (!screens::startServer(server, 200, QStringLiteral("manager")))
        return 1;

    AppWindows windows(screens::clientArgs(server));
    if (!windows.running())
        return 1;
    TForm1& form = windows.mainWindow();
    form.show();
    form.move(20, 150);
    settle();

    // The ad hoc list for a demo patient: the DEMOG group, then one more field by hand.
    TForm2* selection = form.dialogs().selectPatient;
    TForm5* adHoc = form.dialogs().adHocList;
    QTimer::singleShot(200, selection, [selection, adHoc] {
        screens::findByName(selection, QStringLiteral("ALVAREZ,D"));
        whenShown(adHoc, [adHoc] {
            adHoc->FieldGroup1->actions().first()->trigger();
            selectWhere(adHoc->lbxFieldSource, [](const QString& line) { return line.startsWith("DATE OF DEATH("); });
            adHoc->findChild<QPushButton*>(QStringLiteral("sbMSelect"))->click();
            adHoc->lbxFieldSource->scrollToItem(adHoc->lbxFieldSource->selectedItems().value(0));
            adHoc->move(20, 10);
            shoot(adHoc, QStringLiteral("adhoc-field-list.png"));
            adHoc->findChild<QAction*>(QStringLiteral("Finished1"))->trigger();
        });
    });
    form.findChild<QAction*>(QStringLiteral("AdHocFieldList1"))->trigger();
    form.move(20, 150);
    shoot(&form, QStringLiteral("adhoc-form.png"));

    // A template for the demo clerk, half made.
    TForm6* templates = form.dialogs().templates;
    whenShown(templates, [templates] {
        templates->findChild<QPushButton*>(QStringLiteral("sbTMCreate"))->click();
        templates->cmbxTMUsers->setCurrentIndex(templates->cmbxTMUsers->findText("CLERK,DEMO", Qt::MatchStartsWith));
        templates->eTemplateName->setText(QStringLiteral("QUICK CHECK-IN"));
        selectWhere(templates->lbxTMSource, [](const QString& line) {
            return line.startsWith("NAME(") || line.startsWith("CITY(") || line.startsWith("ZIP CODE(")
                || line.startsWith("PHONE NUMBER [RESIDENCE](") || line.startsWith("STREET ADDRESS [LINE 1](");
        });
        templates->findChild<QPushButton*>(QStringLiteral("sbTMMove"))->click();
        templates->move(20, 10);
        shoot(templates, QStringLiteral("template-management.png"));
        templates->findChild<QPushButton*>(QStringLiteral("sbTMCancel"))->click();
    });
    form.findChild<QAction*>(QStringLiteral("AddEditaTemplate1"))->trigger();
    settle();
    return 0;
}
