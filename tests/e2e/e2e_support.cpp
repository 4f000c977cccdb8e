// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "e2e_support.h"

#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "fields/fieldediting.h"
#include "text/pieces.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

namespace e2e {

void startServer(zeltest::LiveServer& server, const QTemporaryDir& dir, int patients)
{
    QVERIFY(dir.isValid());
    qputenv("ZELREG_SHORTCUT", dir.filePath(QStringLiteral("none.lnk")).toLocal8Bit());
    qputenv("ZELREG_CONNECT_FILE", dir.filePath(QStringLiteral("none.txt")).toLocal8Bit());
    QVERIFY2(server.start(patients), qPrintable(server.error()));
}

void signOn(std::unique_ptr<AppWindows>& windows, const zeltest::LiveServer& server, const QString& role)
{
    const zeltest::DemoUser user = zeltest::demoUser(role);
    QVERIFY(!user.access.isEmpty());
    platform::testing::setNextSignOn(platform::SignOnReply { user.access, user.verify });
    windows = std::make_unique<AppWindows>(
        QStringList { QStringLiteral("s=") + server.host(), QStringLiteral("p=%1").arg(server.port()) });
    QVERIFY(windows->running());
    windows->mainWindow().show();
}

void startSignedOn(zeltest::LiveServer& server, const QTemporaryDir& dir, std::unique_ptr<AppWindows>& windows,
    const QString& role, int patients)
{
    startServer(server, dir, patients);
    if (QTest::currentTestFailed())
        return;
    platform::testing::enable(true);
    signOn(windows, server, role);
}

void clearForm(TForm1& form)
{
    platform::testing::reset();
    if (form.hasUnsavedWork())
        platform::testing::setNextAnswer(platform::Answer::Yes);
    form.findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
    platform::testing::reset();
}

void chooseForm(TForm1& form, const QString& name)
{
    for (QAction* item : form.findChild<QMenu*>(QStringLiteral("Forms1"))->actions()) {
        if (item->data().toString() == name) {
            item->trigger();
            QVERIFY2(!form.fieldNames().isEmpty(), "the form was built");
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no form %1 in the Forms menu").arg(name)));
}

QWidget* entry(TForm1& form, const QString& caption)
{
    for (int n = 0; n < form.fieldLines().size(); ++n)
        if (text::piece(form.fieldLines().at(n), QLatin1Char('^'), 1) == caption)
            return fields::findEntry(form.fieldHost(), n);
    return nullptr;
}

QString textOf(TForm1& form, const QString& caption)
{
    QWidget* control = entry(form, caption);
    return control ? fields::entryText(control) : QStringLiteral("<no control>");
}

void type(TForm1& form, const QString& caption, const QString& text)
{
    QWidget* control = entry(form, caption);
    QVERIFY2(control, qPrintable(caption));
    QLineEdit* edit = qobject_cast<QLineEdit*>(control);
    if (!edit) {
        auto* combo = qobject_cast<QComboBox*>(control);
        QVERIFY2(combo && combo->lineEdit(), qPrintable(caption));
        edit = combo->lineEdit();
    }
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QVERIFY2(fields::isChanged(control), qPrintable(caption));
}

QString save(TForm1& form)
{
    platform::testing::setNextAnswer(platform::Answer::Ok);
    form.findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    const QStringList messages = shownOf(platform::testing::Shown::Kind::Message);
    return messages.isEmpty() ? QString() : messages.last();
}

} // namespace e2e
