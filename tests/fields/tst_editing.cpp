// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/fieldediting.h"
#include "fields/fieldline.h"
#include "fields/formbuilder.h"
#include "fields/postal.h"
#include "tests/fields/testhost.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

using fields::Mark;
using fields::PostalPart;

Q_DECLARE_METATYPE(Mark)

namespace {
// The address blocks as the field dictionary names them, with the neighbours a plain substring test would hit.
const QStringList kAddressForm {
    "ZIP CODE^.1112^^^F^0", // 0
    "CITY^.114^^^F^0", // 1
    "STATE^.115^^^DIC(5,^0", // 2
    "COUNTY^.117^^^F^0", // 3
    "ETHNICITY^2^^^F^0", // 4
    "K-ZIP CODE^.2207^^^F^0", // 5
    "K-CITY^.216^^^F^0", // 6
    "K-STATE^.217^^^F^0", // 7
    "TEMPORARY ZIP CODE^.1216^^^F^0", // 8
    "TEMPORARY CITY^.1214^^^F^0", // 9
    "TEMPORARY ADDRESS COUNTY^.12111^^^F^0", // 10
    "State^x1^^^F^0", // 11
    "City^x2^^^F^0", // 12
    "PLACE OF BIRTH [CITY]^.092^^^F^0", // 13
    "COUNTY NOTES^x3^^^W^0", // 14: matches, but has no entry control
};
} // namespace

class TestEditing : public QObject {
    Q_OBJECT

private slots:
    void init() { QGuiApplication::clipboard()->clear(); }

    void colorTextOnEditBox_data()
    {
        QTest::addColumn<QTestEventList>("typing");
        QTest::addColumn<QString>("paste"); // pasted in one step after the typing
        QTest::addColumn<QString>("text");
        QTest::addColumn<Mark>("mark");
        auto typed = [](const QString& keys) {
            QTestEventList list;
            list.addKeyClicks(keys);
            return list;
        };
        QTest::newRow("typed text") << typed("SMITH") << ""
                                    << "SMITH" << Mark::Changed;
        QTest::newRow("typed NOON") << typed("NOON") << ""
                                    << "" << Mark::White;
        QTest::newRow("typed noon") << typed("noon") << ""
                                    << "" << Mark::White;
        QTest::newRow("typed MidNight") << typed("MidNight") << ""
                                        << "" << Mark::White;
        QTest::newRow("typed NOONTIME") << typed("NOONTIME") << ""
                                        << "TIME" << Mark::Changed;
        QTest::newRow("typed NOO") << typed("NOO") << ""
                                   << "NOO" << Mark::Changed;
        QTest::newRow("pasted NOONTIME") << QTestEventList() << "NOONTIME"
                                         << "NOONTIME" << Mark::Changed;
        QTest::newRow("pasted NOON") << QTestEventList() << "NOON"
                                     << "" << Mark::White;
        QTestEventList erased = typed("AB");
        erased.addKeyClick(Qt::Key_Backspace);
        erased.addKeyClick(Qt::Key_Backspace);
        QTest::newRow("typed then erased") << erased << ""
                                           << "" << Mark::White;
    }
    void colorTextOnEditBox()
    {
        QFETCH(QTestEventList, typing);
        QFETCH(QString, paste);
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "NAME^.01^^^F^0" }, registry, host);
        auto* edit = form.findChild<QLineEdit*>("elbl0");
        typing.simulate(edit);
        if (!paste.isEmpty()) {
            QGuiApplication::clipboard()->setText(paste);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        }
        QTEST(edit->text(), "text");
        QTEST(fields::markOf(edit), "mark");
    }

    void colorTextOnProgramText_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Mark>("mark");
        QTest::newRow("edit NOON") << "TIME^1^^^F^0"
                                   << "NOON"
                                   << "" << Mark::White;
        QTest::newRow("edit midnight") << "TIME^1^^^F^0"
                                       << "midnight"
                                       << "" << Mark::White;
        QTest::newRow("edit text") << "TIME^1^^^F^0"
                                   << "NOON TODAY"
                                   << "NOON TODAY" << Mark::Changed;
        // A combo box has no NOON test and the program's text raises no change.
        QTest::newRow("combo by program") << "SEX^1^^^M:MALE;^0"
                                          << "NOON"
                                          << "NOON" << Mark::Default;
    }
    void colorTextOnProgramText()
    {
        QFETCH(QString, line);
        QFETCH(QString, set);
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { line }, registry, host);
        QWidget* control = fields::findEntry(&form, 0);
        fields::setEntryText(control, set);
        QTEST(fields::entryText(control), "text");
        QTEST(fields::markOf(control), "mark");
    }

    void colorTextOnComboTypedNoon()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "SEX^1^^^M:MALE;^0" }, registry, host);
        auto* combo = form.findChild<QComboBox*>("elbl0");
        combo->completer()->setCompletionMode(QCompleter::PopupCompletion); // no inline completion of "N..."
        QTest::keyClicks(combo->lineEdit(), "NOON");
        QCOMPARE(combo->currentText(), QString("NOON"));
        QCOMPARE(fields::markOf(combo), Mark::Changed);
        QCOMPARE(fields::isChanged(combo), true);
    }

    // The mark must be what the clerk sees: the painted background of the edit box and of the combo box's editor.
    void markIsPainted()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "NAME^.01^^^F^0", "SEX^1^^^M:MALE;^0" }, registry, host);
        form.resize(520, 60);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* edit = form.findChild<QLineEdit*>("elbl0");
        auto* combo = form.findChild<QComboBox*>("elbl1");
        QTest::keyClicks(edit, "A");
        QTest::keyClicks(combo->lineEdit(), "B");
        for (QWidget* painted : { static_cast<QWidget*>(edit), static_cast<QWidget*>(combo->lineEdit()) }) {
            const QImage image = painted->grab().toImage();
            const QColor pixel = image.pixelColor(image.width() - 8, image.height() / 2);
            QCOMPARE(pixel.rgb(), fields::kSkyBlue.rgb());
        }
    }

    void colorTextLeavesOtherWidgets()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "NOTES^1^^^W^0" }, registry, host);
        QWidget* label = form.findChild<QWidget*>("lbl0");
        fields::colorText(label);
        QCOMPARE(fields::markOf(label), Mark::Default);
        QVERIFY(!fields::isChanged(label));
    }

    void postalPart_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("postal");
        QTest::addColumn<int>("part"); // -1: not filled
        const int none = -1, city = int(PostalPart::City), state = int(PostalPart::State),
                  county = int(PostalPart::County);
        QTest::newRow("CITY") << "CITY"
                              << "ZIP CODE" << city;
        QTest::newRow("STATE") << "STATE"
                               << "ZIP CODE" << state;
        QTest::newRow("State") << "State"
                               << "ZIP CODE" << state;
        QTest::newRow("county any case") << "County"
                                         << "ZIP CODE" << county;
        QTest::newRow("City is not CITY") << "City"
                                          << "ZIP CODE" << none;
        QTest::newRow("ETHNICITY") << "ETHNICITY"
                                   << "ZIP CODE" << none;
        QTest::newRow("K-CITY for ZIP CODE") << "K-CITY"
                                             << "ZIP CODE" << none;
        QTest::newRow("birth city") << "PLACE OF BIRTH [CITY]"
                                    << "ZIP CODE" << none;
        QTest::newRow("K-CITY") << "K-CITY"
                                << "K-ZIP CODE" << city;
        QTest::newRow("K-STATE") << "K-STATE"
                                 << "K-ZIP CODE" << state;
        QTest::newRow("CITY for K-ZIP") << "CITY"
                                        << "K-ZIP CODE" << none;
        QTest::newRow("K2-CITY for K-ZIP") << "K2-CITY"
                                           << "K-ZIP CODE" << none;
        QTest::newRow("TEMPORARY CITY") << "TEMPORARY CITY"
                                        << "TEMPORARY ZIP CODE" << city;
        QTest::newRow("TEMPORARY ADDRESS COUNTY") << "TEMPORARY ADDRESS COUNTY"
                                                  << "TEMPORARY ZIP CODE" << none;
        QTest::newRow("postal code block") << "E-CITY"
                                           << "E-POSTAL CODE" << city;
        QTest::newRow("k-state any case") << "k-State"
                                          << "K-ZIP CODE" << state;
        QTest::newRow("CITY first decides") << "CITY STATE"
                                            << "ZIP CODE" << city;
        QTest::newRow("ZIP itself") << "ZIP CODE"
                                    << "ZIP CODE" << none;
    }
    void postalPart()
    {
        QFETCH(QString, caption);
        QFETCH(QString, postal);
        QFETCH(int, part);
        const auto got = fields::postalPartFor(caption, postal);
        QCOMPARE(got ? int(*got) : -1, part);
    }

    void zipResult()
    {
        QVERIFY(!fields::placeFromZipResult({ "ZIP CODE NOT FOUND" }));
        const auto three = fields::placeFromZipResult({ "TX", "TRAVIS", "AUSTIN", "extra" });
        QVERIFY(three);
        QCOMPARE(three->state, QString("TX"));
        QCOMPARE(three->county, QString("TRAVIS"));
        QCOMPARE(three->city, QString("AUSTIN"));
        const auto two = fields::placeFromZipResult({ "TX", "TRAVIS" });
        QVERIFY(two && two->city.isEmpty() && two->county == "TRAVIS");
        const auto none = fields::placeFromZipResult({});
        QVERIFY(none && none->state.isEmpty() && none->city.isEmpty());
    }

    // Leaving a postal field: the texts and marks of the whole address form after the lookup.
    void lookup_data()
    {
        QTest::addColumn<int>("postalField");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("result");
        QTest::addColumn<QStringList>("texts"); // "index=text" of every field that changed
        QTest::newRow("ZIP CODE") << 0 << "78701" << QStringList { "TX", "TRAVIS", "AUSTIN" }
                                  << QStringList { "1=AUSTIN", "2=TX", "3=TRAVIS", "11=TX" };
        QTest::newRow("K-ZIP CODE") << 5 << "78701" << QStringList { "TX", "TRAVIS", "AUSTIN" }
                                    << QStringList { "6=AUSTIN", "7=TX" };
        QTest::newRow("TEMPORARY ZIP CODE")
            << 8 << "78701" << QStringList { "TX", "TRAVIS", "AUSTIN" } << QStringList { "9=AUSTIN" };
        QTest::newRow("one line") << 0 << "00000" << QStringList { "ZIP CODE NOT FOUND" } << QStringList {};
        QTest::newRow("two lines") << 0 << "78701" << QStringList { "TX", "TRAVIS" }
                                   << QStringList { "1=", "2=TX", "3=TRAVIS", "11=TX" };
        QTest::newRow("empty result") << 0 << "99999" << QStringList {} << QStringList { "1=", "2=", "3=", "11=" };
    }
    void lookup()
    {
        QFETCH(int, postalField);
        QFETCH(QString, typed);
        QFETCH(QStringList, result);
        QFETCH(QStringList, texts);
        QWidget form;
        QStringList registry;
        RecordingHost host;
        QStringList asked;
        host.onExit = [&](QLineEdit* edit) {
            fields::goingPostal(&form, kAddressForm, edit, [&](const QString& code) {
                asked << code;
                return result;
            });
        };
        fields::GTF(&form, kAddressForm, registry, host);
        // Every field starts loaded with "OLD", white, so an emptied field shows as a change too.
        for (int n = 0; n < kAddressForm.size(); ++n) {
            if (QWidget* control = fields::findEntry(&form, n); control && n != postalField) {
                fields::setEntryText(control, "OLD");
                fields::setBackground(control, fields::kWhite);
            }
        }
        auto* postal = form.findChild<QLineEdit*>(fields::entryName(postalField));
        QTest::keyClicks(postal, typed);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(postal, &out);
        QCOMPARE(asked, QStringList { typed });

        QStringList changed;
        for (int n = 0; n < kAddressForm.size(); ++n) {
            QWidget* control = fields::findEntry(&form, n);
            if (!control || n == postalField)
                continue;
            const QString text = fields::entryText(control);
            if (text != "OLD") {
                changed << QString::number(n) + "=" + text;
                QCOMPARE(fields::markOf(control), text.isEmpty() ? Mark::White : Mark::Changed);
            } else {
                QCOMPARE(fields::markOf(control), Mark::White);
            }
        }
        QCOMPARE(changed, texts);
    }

    void lookupRepeatsOnEveryExit()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        int calls = 0;
        host.onExit = [&](QLineEdit* edit) {
            fields::goingPostal(&form, kAddressForm, edit, [&](const QString&) {
                ++calls;
                return QStringList { "TX", "TRAVIS", "AUSTIN" };
            });
        };
        fields::GTF(&form, kAddressForm, registry, host);
        auto* postal = form.findChild<QLineEdit*>("elbl0");
        postal->setText("78701");
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(postal, &out);
        form.findChild<QLineEdit*>("elbl1")->setText("ROUND ROCK");
        QApplication::sendEvent(postal, &out);
        QCOMPARE(calls, 2);
        QCOMPARE(form.findChild<QLineEdit*>("elbl1")->text(), QString("AUSTIN"));
    }

    // Tabbing past an empty code asks the server nothing and leaves the address as it was, so no "not found"
    // comes back for a code the clerk never typed.
    void emptyCodeAsksNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
    }
    void emptyCodeAsksNothing()
    {
        QFETCH(QString, typed);
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, kAddressForm, registry, host);
        auto* postal = form.findChild<QLineEdit*>("elbl0");
        auto* city = form.findChild<QLineEdit*>("elbl1");
        city->setText("ROUND ROCK");
        postal->setText(typed);
        int asked = 0;
        const std::optional<QString> said = fields::goingPostal(&form, kAddressForm, postal, [&](const QString&) {
            ++asked;
            return QStringList { "ZIP CODE NOT FOUND" };
        });
        QCOMPARE(asked, 0);
        QVERIFY(!said);
        QCOMPARE(city->text(), QString("ROUND ROCK"));
    }

    void unknownCodeIsReportedAndChangesNothing()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, kAddressForm, registry, host);
        auto* postal = form.findChild<QLineEdit*>("elbl0");
        auto* city = form.findChild<QLineEdit*>("elbl1");
        city->setText("ROUND ROCK");
        postal->setText("00000");
        const std::optional<QString> unknown = fields::goingPostal(
            &form, kAddressForm, postal, [](const QString&) { return QStringList { "ZIP CODE NOT FOUND" }; });
        QCOMPARE(unknown, std::optional<QString>(QStringLiteral("ZIP CODE NOT FOUND")));
        QCOMPARE(city->text(), QString("ROUND ROCK"));
        const std::optional<QString> found = fields::goingPostal(&form, kAddressForm, postal, [](const QString&) {
            return QStringList { "TX", "TRAVIS", "AUSTIN" };
        });
        QVERIFY(!found);
        QCOMPARE(city->text(), QString("AUSTIN"));
    }

    void comboInMatchingFieldEndsTheLookup()
    {
        const QStringList data { "ZIP CODE^1^^^F^0", "CITY^2^^^F^0", "STATE^3^^^M:TX;^0", "COUNTY^4^^^F^0" };
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, data, registry, host);
        auto* postal = form.findChild<QLineEdit*>("elbl0");
        postal->setText("78701");
        QVERIFY_THROWS_EXCEPTION(fields::FieldError, fields::goingPostal(&form, data, postal, [](const QString&) {
            return QStringList { "TX", "TRAVIS", "AUSTIN" };
        }));
        QCOMPARE(form.findChild<QLineEdit*>("elbl1")->text(), QString("AUSTIN")); // filled before the combo
        QCOMPARE(form.findChild<QComboBox*>("elbl2")->currentText(), QString());
        QCOMPARE(form.findChild<QLineEdit*>("elbl3")->text(), QString());
    }
};

int runEditingTests(int argc, char** argv)
{
    TestEditing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editing.moc"
