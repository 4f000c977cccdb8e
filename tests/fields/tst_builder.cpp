// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/entrywatch.h"
#include "fields/fieldediting.h"
#include "fields/fieldline.h"
#include "fields/formbuilder.h"
#include "tests/fields/testhost.h"
#include "text/convert.h"
#include "text/pieces.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using fields::EnterHandler;
using fields::EntryKind;

Q_DECLARE_METATYPE(EntryKind)
Q_DECLARE_METATYPE(EnterHandler)

class TestBuilder : public QObject {
    Q_OBJECT

private slots:
    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<int>("multCount");
        QTest::newRow("name") << "NAME^.01^DOE,JOHN^help^^0"
                              << "NAME"
                              << "DOE,JOHN"
                              << "" << 0;
        QTest::newRow("multiple") << "ALIAS^1^^^F^3"
                                  << "ALIAS"
                                  << ""
                                  << "F" << 3;
        QTest::newRow("extra pieces ignored") << "A^1^v^h^D^0^more"
                                              << "A"
                                              << "v"
                                              << "D" << 0;
        QTest::newRow("signed count") << "A^1^^^F^+2"
                                      << "A"
                                      << ""
                                      << "F" << 2;
    }
    void parseLine()
    {
        QFETCH(QString, caption);
        QFETCH(QString, value);
        QFETCH(QString, descriptor);
        QFETCH(int, multCount);
        QFETCH(QString, line);
        const fields::FieldLine field = fields::parseFieldLine(line);
        QCOMPARE(field.caption, caption);
        QCOMPARE(field.value, value);
        QCOMPARE(field.descriptor, descriptor);
        QCOMPARE(field.multCount, multCount);
    }

    void parseLineFails_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("indexError"); // else a bad count
        QTest::newRow("five pieces") << "CITY^.114^^help^F" << true;
        QTest::newRow("one piece") << "CITY" << true;
        QTest::newRow("empty count") << "CITY^.114^^help^F^" << false;
        QTest::newRow("letters") << "CITY^.114^^help^F^x" << false;
        QTest::newRow("blank around") << "CITY^.114^^help^F^ 3" << false;
        QTest::newRow("hex") << "CITY^.114^^help^F^$1A" << false;
        QTest::newRow("empty line") << "" << false;
    }
    void parseLineFails()
    {
        QFETCH(QString, line);
        QFETCH(bool, indexError);
        if (indexError)
            QVERIFY_THROWS_EXCEPTION(text::EIndexError, fields::parseFieldLine(line));
        else
            QVERIFY_THROWS_EXCEPTION(text::EConvertError, fields::parseFieldLine(line));
    }

    void descriptorRules_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<EntryKind>("kind");
        QTest::newRow("set of codes") << "M:MALE;F:FEMALE;" << EntryKind::Combo;
        QTest::newRow("colon only") << "1:YES;" << EntryKind::Combo;
        QTest::newRow("M alone") << "M" << EntryKind::Combo;
        QTest::newRow("M beats W") << "MW" << EntryKind::Combo;
        QTest::newRow("word processing") << "W" << EntryKind::None;
        QTest::newRow("lower w is not") << "w" << EntryKind::Edit;
        QTest::newRow("lower m is not") << "m" << EntryKind::Edit;
        QTest::newRow("pointer") << "DIC(5," << EntryKind::Edit;
        QTest::newRow("empty") << "" << EntryKind::Edit;
    }
    void descriptorRules()
    {
        QFETCH(EntryKind, kind);
        QFETCH(QString, descriptor);
        QCOMPARE(fields::entryKind(descriptor), kind);
    }

    void pickList_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("final semicolon") << "M:MALE;F:FEMALE;" << QStringList { "MALE", "FEMALE" };
        QTest::newRow("no final semicolon") << "M:MALE;F:FEMALE" << QStringList { "MALE" };
        QTest::newRow("M alone") << "M" << QStringList {};
        QTest::newRow("empty text part") << "Y:;N:NO;" << QStringList { "", "NO" };
    }
    void pickList()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, descriptor);
        QCOMPARE(fields::pickList(descriptor), entries);
    }
    void pickListEntryWithoutColon()
    {
        QVERIFY_THROWS_EXCEPTION(text::EIndexError, fields::pickList("M:MALE;FEMALE;"));
    }

    void enterHandler_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("multCount");
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<EnterHandler>("handler");
        QTest::newRow("plain") << "NAME" << 0 << "F" << EnterHandler::None;
        QTest::newRow("pointer") << "STATE" << 0 << "DIC(5," << EnterHandler::PointerFile;
        QTest::newRow("multiple beats pointer") << "STATE" << 3 << "DIC(5," << EnterHandler::MultipleField;
        QTest::newRow("multiple of one") << "ALIAS" << 1 << "F" << EnterHandler::MultipleField;
        QTest::newRow("insurance beats both") << "INSURANCE COMPANY" << 3 << "DIC(5," << EnterHandler::InsurForm;
        QTest::newRow("insurance alone") << "INSURANCE TYPE" << 0 << "F" << EnterHandler::InsurForm;
        QTest::newRow("lower-case insurance") << "insurance" << 0 << "F" << EnterHandler::None;
        QTest::newRow("negative count") << "ALIAS" << -1 << "F" << EnterHandler::None;
    }
    void enterHandler()
    {
        QFETCH(EnterHandler, handler);
        QFETCH(QString, caption);
        QFETCH(int, multCount);
        QFETCH(QString, descriptor);
        QCOMPARE(fields::enterHandler(caption, multCount, descriptor), handler);
    }

    void postalCaption_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("postal");
        QTest::newRow("ZIP CODE") << "ZIP CODE" << true;
        QTest::newRow("POSTAL CODE") << "POSTAL CODE" << true;
        QTest::newRow("K-ZIP+4") << "K-ZIP+4" << true;
        QTest::newRow("zip code") << "zip code" << false;
        QTest::newRow("CITY") << "CITY" << false;
    }
    void postalCaption()
    {
        QFETCH(bool, postal);
        QFETCH(QString, caption);
        QCOMPARE(fields::isPostalCaption(caption), postal);
    }

    void hint()
    {
        QCOMPARE(fields::hintText("Enter the name$C(13,10)as LAST,FIRST"), QString("Enter the name\r\nas LAST,FIRST"));
        const QString longHelp = QString("word ").repeated(30).trimmed();
        const QStringList lines = fields::hintText(longHelp).split("\r\n");
        QVERIFY(lines.size() > 1);
        for (const QString& line : lines)
            QVERIFY2(line.size() <= 65, qPrintable(line));
        QCOMPARE(lines.join(QString()).remove(' '), QString(longHelp).remove(' '));
    }

    void fieldIndex_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("elbl0") << "elbl0" << 0;
        QTest::newRow("elbl281") << "elbl281" << 281;
        QTest::newRow("label") << "lbl3" << -1;
        QTest::newRow("no digits") << "elbl" << -1;
        QTest::newRow("trailing text") << "elbl3x" << -1;
    }
    void fieldIndex()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QCOMPARE(fields::fieldIndex(name), index);
    }

    // Enter and exit run only for the clerk's moves: focus coming back with the window after a dialog, or
    // leaving for a popup, would reopen the dialog or repeat the lookup.
    void enterExitByReason_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QStringList>("calls");
        const QStringList both { "pointerFile:elbl1", "fieldExit:elbl0" };
        QTest::newRow("tab") << int(Qt::TabFocusReason) << both;
        QTest::newRow("mouse") << int(Qt::MouseFocusReason) << both;
        QTest::newRow("other") << int(Qt::OtherFocusReason) << both;
        QTest::newRow("window activation") << int(Qt::ActiveWindowFocusReason) << QStringList {};
        QTest::newRow("popup") << int(Qt::PopupFocusReason) << QStringList {};
    }
    void enterExitByReason()
    {
        QFETCH(QStringList, calls);
        QFETCH(int, reason);
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "ZIP CODE^.1112^^^F^0", "COUNTRY^.1173^^^DIC(779.004,^0" }, registry, host);
        auto* zip = form.findChild<QLineEdit*>("elbl0");
        auto* country = form.findChild<QLineEdit*>("elbl1");
        QFocusEvent in(QEvent::FocusIn, Qt::FocusReason(reason));
        QFocusEvent out(QEvent::FocusOut, Qt::FocusReason(reason));
        QApplication::sendEvent(zip, &in); // the postal field has no enter handler
        QApplication::sendEvent(country, &in);
        QApplication::sendEvent(country, &out); // the pointer field has no exit handler
        QApplication::sendEvent(zip, &out);
        QCOMPARE(host.calls, calls);
    }

    void realFocusMoves()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "ZIP CODE^.1112^^^F^0", "ALIAS^1^^^F^2", "INSURANCE COMPANY^2^^^F^0", "NAME^.01^^^F^0" },
            registry, host);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        for (int n : { 0, 1, 2, 3 })
            form.findChild<QLineEdit*>(fields::entryName(n))->setFocus(Qt::TabFocusReason);
        QCOMPARE(host.calls, (QStringList { "fieldExit:elbl0", "multipleField:elbl1", "insurForm:elbl2" }));
    }

    // After a build or a load the focus goes to the first box a clerk types into: never one whose entry would open
    // a dialog at once, nor a label-only field.
    void firstEntryBox_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("first");
        QTest::newRow("plain first field")
            << QStringList { "NAME^.01^^^F^0", "SEX^.02^^^M:MALE;F:FEMALE;^0" } << "elbl0";
        QTest::newRow("dialogs and a label first")
            << QStringList { "REMARKS^.091^^^W^0", "COUNTRY^.1173^^^DIC(779.004,^0", "ALIAS^1^^^F^2",
                   "INSURANCE COMPANY^2^^^F^0", "SEX^.02^^^M:MALE;F:FEMALE;^0", "NAME^.01^^^F^0" }
            << "elbl4";
        QTest::newRow("a postal field is typed into") << QStringList { "ZIP CODE^.1116^^^F^0" } << "elbl0";
        QTest::newRow("nothing to type into") << QStringList { "REMARKS^.091^^^W^0", "ALIAS^1^^^F^2" } << "";
        QTest::newRow("no fields") << QStringList {} << "";
    }
    void firstEntryBox()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, first);
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, lines, registry, host);
        QWidget* box = fields::firstEntryBox(&form, registry);
        QCOMPARE(box ? box->objectName() : QString(), first);
    }

    // The program's own focus move runs neither the exit of the box left nor the enter of the box reached.
    void quietFocusRunsNoHandler()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "ZIP CODE^.1112^^^F^0", "COUNTRY^.1173^^^DIC(779.004,^0" }, registry, host);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* zip = form.findChild<QLineEdit*>("elbl0");
        auto* country = form.findChild<QLineEdit*>("elbl1");
        zip->setFocus(Qt::TabFocusReason);
        fields::focusQuietly(country);
        QVERIFY(country->hasFocus());
        fields::focusQuietly(zip);
        QVERIFY(zip->hasFocus());
        QCOMPARE(host.calls, QStringList {});
        // The clerk's own moves still run them.
        country->setFocus(Qt::TabFocusReason);
        QCOMPARE(host.calls, (QStringList { "fieldExit:elbl0", "pointerFile:elbl1" }));
    }

    void freshControlsCarryNoMark()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form,
            { "NAME^.01^DOE,JOHN^^F^0", "SEX^.02^MALE^^M:MALE;F:FEMALE;^0", "CITY^.114^NOON^^F^0",
                "SEX^.02^UNKNOWN^^M:MALE;F:FEMALE;^0" },
            registry, host);
        QCOMPARE(host.calls, QStringList {});
        for (const char* name : { "elbl0", "elbl1", "elbl2" })
            QCOMPARE(fields::markOf(form.findChild<QWidget*>(name)), fields::Mark::Default);
        // A built value is shown as sent, even one that typing would empty.
        QCOMPARE(form.findChild<QLineEdit*>("elbl2")->text(), QString("NOON"));
        QCOMPARE(form.findChild<QComboBox*>("elbl1")->currentText(), QString("MALE"));
        QCOMPARE(form.findChild<QComboBox*>("elbl3")->currentText(), QString("UNKNOWN")); // not in the list
    }

    // The rows take the platform's default heights at the builder's font, measured once and reused.
    void rowsShowTheirTextWithoutOverlapping()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "NAME^.01^^^F^0", "SEX^.02^^^M:MALE;F:A LONG TEXT ENTRY;^0", "^x^^^F^0" }, registry, host);
        const QFontMetrics metrics(QFont(fields::kFontName, fields::kFontPoints));
        const auto* name = form.findChild<QLabel*>("lbl0");
        const auto* sex = form.findChild<QLabel*>("lbl1");
        const auto* empty = form.findChild<QLabel*>("lbl2");
        // A caption is tall enough for its letters and shorter than a row, so one row's label never covers the
        // next; an empty caption takes the same room as any other.
        QVERIFY2(name->height() >= metrics.height(), qPrintable(QString::number(name->height())));
        QVERIFY2(name->geometry().bottom() < sex->geometry().top(), "labels of neighbouring rows overlap");
        QCOMPARE(empty->height(), name->height());
        // The entry controls show a whole line of text inside their frame.
        const auto* edit = form.findChild<QLineEdit*>("elbl0");
        const auto* combo = form.findChild<QComboBox*>("elbl1");
        QVERIFY2(edit->height() > metrics.height(), qPrintable(QString::number(edit->height())));
        QVERIFY2(combo->height() > metrics.height(), qPrintable(QString::number(combo->height())));
        QVERIFY(edit->contentsRect().height() >= metrics.height());
    }

    void comboChangesOnlyByClerk()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "SEX^.02^^^M:MALE;F:FEMALE;^0" }, registry, host);
        auto* combo = form.findChild<QComboBox*>("elbl0");
        QCOMPARE(combo->currentText(), QString());
        fields::setEntryText(combo, "FEMALE");
        combo->setCurrentIndex(0);
        QCOMPARE(host.calls, QStringList {});
        QCOMPARE(fields::markOf(combo), fields::Mark::Default);
        QTest::keyClick(combo, Qt::Key_Down); // the clerk picks the next entry
        QCOMPARE(combo->currentText(), QString("FEMALE"));
        QCOMPARE(host.calls, QStringList { "colorText:elbl0" });
        QCOMPARE(fields::markOf(combo), fields::Mark::Changed);
        combo->lineEdit()->selectAll();
        QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(host.calls.size(), 2);
        QCOMPARE(fields::markOf(combo), fields::Mark::White);
    }

    void loadedComboPassedThroughStaysUnchanged()
    {
        // A patient's loaded value, then the clerk tabs in and out without typing: leaving the box finishes its
        // editing, which must not count as a pick of the value it already shows.
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "SEX^.02^^^M:MALE;F:FEMALE;^0" }, registry, host);
        auto* combo = form.findChild<QComboBox*>("elbl0");
        for (const QString& loaded : { QStringLiteral("FEMALE"), QStringLiteral("MALE"), QStringLiteral("OTHER") }) {
            fields::setEntryText(combo, loaded);
            emit combo->lineEdit()->editingFinished();
            QCOMPARE(combo->currentText(), loaded);
            QCOMPARE(host.calls, QStringList {});
            QCOMPARE(fields::markOf(combo), fields::Mark::Default);
        }
    }

    void caretRefused_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("edit box") << "NAME^.01^^^F^0";
        QTest::newRow("combo box") << "SEX^.02^^^M:MALE;F:FEMALE;^0";
    }
    void caretRefused()
    {
        QFETCH(QString, line);
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { line }, registry, host);
        auto* combo = form.findChild<QComboBox*>("elbl0");
        QLineEdit* edit = combo ? combo->lineEdit() : form.findChild<QLineEdit*>("elbl0");
        QTest::keyClicks(edit, "A^B");
        QCOMPARE(edit->text(), QString("AB"));
        QGuiApplication::clipboard()->setText("X^Y");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString("AB"));
        QGuiApplication::clipboard()->setText("XY");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString("ABXY")); // the paste path itself works
    }

    void shortLineStopsTheBuild()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        const QStringList data { "NAME^.01^^^F^0", "SEX^.02^^^M:MALE;F:FEMALE;^0", "CITY^.114^^help^F",
            "STATE^.115^^^F^0" };
        QVERIFY_THROWS_EXCEPTION(text::EIndexError, fields::GTF(&form, data, registry, host));
        QCOMPARE(registry, (QStringList { "lbl0", "elbl0", "lbl1", "elbl1" }));
        QVERIFY(!form.findChild<QWidget*>("lbl2"));
        QVERIFY(!form.findChild<QWidget*>("lbl3"));
    }

    // The combo box would be built but never registered, so Clear could not remove it and its name would
    // collide with the next form's.
    void badPickListLeavesNoStrayControl()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        QVERIFY_THROWS_EXCEPTION(
            text::EIndexError, fields::GTF(&form, { "NAME^.01^^^F^0", "SEX^.02^^^M:MALE;FEMALE;^0" }, registry, host));
        QCOMPARE(registry, (QStringList { "lbl0", "elbl0", "lbl1" }));
        QVERIFY(!form.findChild<QWidget*>("elbl1"));
        fields::clearWorkspace(&form, registry);
        QVERIFY(!form.findChild<QWidget*>("lbl1"));
    }

    void clearDestroysTheRegisteredControls()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "ZIP CODE^.1112^^^F^0", "NOTES^1^^^W^0", "SEX^.02^^^M:MALE;F:FEMALE;^0" }, registry, host);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* zip = form.findChild<QLineEdit*>("elbl0");
        zip->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(zip->hasFocus());
        QList<QPointer<QWidget>> built;
        for (const QString& name : registry)
            built << form.findChild<QWidget*>(name);
        QCOMPARE(built.size(), 5);

        fields::clearWorkspace(&form, registry);
        QVERIFY(registry.isEmpty());
        // The names are free at once: a new form can be built straight away.
        for (const char* name : { "lbl0", "elbl0", "lbl1", "lbl2", "elbl2" })
            QVERIFY(!form.findChild<QWidget*>(name));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& control : built)
            QVERIFY(control.isNull());
        // Losing the focus while going is not the clerk leaving the postal field.
        QCOMPARE(host.calls, QStringList {});
    }

    void rebuildReplacesTheForm()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "NAME^.01^^^F^0", "NOTES^1^^^W^0", "SEX^.02^^^M:MALE;F:FEMALE;^0" }, registry, host);
        fields::rebuildForm(&form, { "CITY^.114^^^F^0", "STATE^.115^^^DIC(5,^0" }, registry, host);
        QCOMPARE(registry, (QStringList { "lbl0", "elbl0", "lbl1", "elbl1" }));
        QCOMPARE(form.findChild<QLabel*>("lbl0")->text(), QString("CITY"));
        QVERIFY(!form.findChild<QWidget*>("lbl2"));
        QVERIFY(form.findChild<QLineEdit*>("elbl1"));
    }
};

int runBuilderTests(int argc, char** argv)
{
    TestBuilder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_builder.moc"
