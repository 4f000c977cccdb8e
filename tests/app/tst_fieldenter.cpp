// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Field-enter handlers against a live zelregd: keys the clerk types while a handler's call runs wait for it.
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "app/zel1.h"
#include "dialogs/upointerRef.h"
#include "fields/fieldediting.h"
#include "platform/menustyle.h"
#include "platform/modal.h"
#include "text/pieces.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using platform::testing::Shown;

class TestFieldEnter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void enterDuringACallWaitsForIt();

private:
    QLineEdit* field(TForm1& form, const QString& caption) const;

    zeltest::LiveServer mServer;
    QTemporaryDir mDir;
    zeltest::DemoUser mClerk;
};

void TestFieldEnter::initTestCase()
{
    QString noServer;
    if (!zeltest::LiveServer::available(&noServer))
        QSKIP(qPrintable(noServer));
    platform::testing::enable(true);
    QApplication::setStyle(platform::createMenuKeyStyle(QStringLiteral("Fusion")));
    QVERIFY(mDir.isValid());
    qputenv("ZELREG_SHORTCUT", mDir.filePath(QStringLiteral("no-such.lnk")).toLocal8Bit());
    qputenv("ZELREG_CONNECT_FILE", mDir.filePath(QStringLiteral("connect.txt")).toLocal8Bit());
    mClerk = zeltest::demoUser(QStringLiteral("clerk"));
    QVERIFY(!mClerk.access.isEmpty());
    QVERIFY2(mServer.start(), qPrintable(mServer.error()));
}

void TestFieldEnter::cleanup() { platform::testing::reset(); }

QLineEdit* TestFieldEnter::field(TForm1& form, const QString& caption) const
{
    for (int n = 0; n < form.fieldLines().size(); ++n) {
        if (text::piece(form.fieldLines().at(n), QLatin1Char('^'), 1) == caption)
            return qobject_cast<QLineEdit*>(fields::findEntry(form.fieldHost(), n));
    }
    return nullptr;
}

void TestFieldEnter::enterDuringACallWaitsForIt()
{
    platform::testing::setNextSignOn(platform::SignOnReply { mClerk.access, mClerk.verify });
    AppWindows windows(
        { QStringLiteral("s=") + mServer.host(), QStringLiteral("p=") + QString::number(mServer.port()) });
    QVERIFY(windows.running());
    TForm1& form = windows.mainWindow();
    for (QAction* item : form.findChild<QMenu*>(QStringLiteral("Forms1"))->actions()) {
        if (item->data().toString() == QLatin1String("ADMISSION"))
            item->trigger();
    }
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QLineEdit* religion = field(form, QStringLiteral("RELIGIOUS PREFERENCE"));
    QLineEdit* ethnicity = field(form, QStringLiteral("ETHNICITY INFORMATION"));
    QVERIFY(religion && ethnicity);
    QVERIFY(form.dialogs().referenceList);
    QWidget* before = ethnicity->previousInFocusChain();
    QVERIFY(before);
    before->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), before);

    // What the clerk sees, in order; the multiple-field dialog is closed as soon as it shows.
    QStringList seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (form.dialogs().referenceList->isVisible() && !seen.contains(QLatin1String("reference list")))
            seen.append(QStringLiteral("reference list"));
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()); modal && modal->isVisible()) {
            seen.append(modal->windowTitle());
            modal->reject();
            // The desktop gives the main window back its activation; the offscreen platform does not.
            form.activateWindow();
        }
    });
    watch.start(10);

    // Entering the multiple field starts its call; inside that call's wait the focus reaches the pointer field
    // without a key (as a window shown or activated meanwhile moves it). Its lookup must wait for the call.
    QTimer::singleShot(0, religion, [religion] { religion->setFocus(Qt::TabFocusReason); });
    const auto errors = [] {
        QStringList out;
        for (const Shown& shown : platform::testing::shown())
            if (shown.kind == Shown::Kind::Error)
                out.append(shown.text + QStringLiteral(" | ") + shown.details);
        return out.join(QLatin1Char('\n'));
    };
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY2(errors().isEmpty(), qPrintable(errors()));
    QTRY_VERIFY(seen.contains(QLatin1String("reference list")));
    QTest::qWait(100);
    watch.stop();
    QVERIFY2(errors().isEmpty(), qPrintable(errors()));

    QCOMPARE(seen,
        QStringList(
            { QStringLiteral("Multiple Field Input: ETHNICITY INFORMATION"), QStringLiteral("reference list") }));
    QVERIFY(form.dialogs().referenceList->findChild<QListWidget*>()->count() > 0);
}

QTEST_MAIN(TestFieldEnter)
#include "tst_fieldenter.moc"
