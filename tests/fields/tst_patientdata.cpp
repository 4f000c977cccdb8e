// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/fieldediting.h"
#include "fields/fieldline.h"
#include "fields/formbuilder.h"
#include "fields/patientdata.h"
#include "tests/fields/testhost.h"
#include "text/pieces.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <utility>

using fields::Mark;

namespace {
QStringList entriesAsText(const rpc::ListEntries& entries)
{
    QStringList out;
    for (const auto& [subscript, line] : entries)
        out << subscript + "=" + line;
    return out;
}

// A built form on a plain widget, with the main window's lists.
struct Form {
    explicit Form(QStringList lines)
        : mData(std::move(lines))
    {
        fields::GTF(&widget, mData, masterLB, host);
    }
    QLineEdit* edit(int n) { return widget.findChild<QLineEdit*>(fields::entryName(n)); }
    QComboBox* combo(int n) { return widget.findChild<QComboBox*>(fields::entryName(n)); }
    rpc::ListEntries save(const QString& key = QString())
    {
        return fields::composeSaveList(&widget, masterLB, mData, mMults, key);
    }

    QWidget widget;
    RecordingHost host;
    QStringList mData;
    QStringList masterLB;
    QStringList mMults;
};
} // namespace

class TestPatientData : public QObject {
    Q_OBJECT

private slots:
    void planLoad_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("caption");
        // The same patient from the dialog's list (TAB) and as the single match ("^").
        QTest::newRow("tab separated") << "000-11-2222 (1042)\tDOE,JOHN\t01/02/1960\t555-0100"
                                       << "1042"
                                       << "DOE,JOHN"
                                       << "000-11-2222 (1042)  DOE,JOHN  01/02/1960  555-0100";
        QTest::newRow("caret separated") << "000-11-2222 (1042)^DOE,JOHN^01/02/1960^555-0100"
                                         << "1042"
                                         << "DOE,JOHN"
                                         << "000-11-2222 (1042)  DOE,JOHN  01/02/1960  555-0100";
        QTest::newRow("key ends at next paren") << "X (12(3))^A"
                                                << "12"
                                                << "A"
                                                << "X (12(3))  A";
        QTest::newRow("key runs to the end") << "X^B (77"
                                             << "77"
                                             << "B (77"
                                             << "X  B (77";
        QTest::newRow("empty line") << ""
                                    << ""
                                    << ""
                                    << "";
    }
    void planLoad()
    {
        QFETCH(QString, line);
        const fields::LoadPlan plan = fields::planLoad(line);
        QTEST(plan.patientKey, "key");
        QTEST(plan.clientName, "client");
        QTEST(plan.windowCaption, "caption");
        // The line kept for later is the caret form, whichever separator the dialog used.
        QCOMPARE(plan.patientLine, QString(plan.windowCaption).replace("  ", "^"));
    }
    void planLoadFails_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("no parenthesis") << "DOE,JOHN^01/02/1960";
        QTest::newRow("no second piece") << "(1042) DOE,JOHN";
    }
    void planLoadFails()
    {
        QFETCH(QString, line);
        QVERIFY_THROWS_EXCEPTION(text::EIndexError, fields::planLoad(line));
    }

    void caretPairRule_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty value piece") << "CITY^.114^^help^F^0"
                                           << "AUSTIN"
                                           << "CITY^.114^AUSTIN^help^F^0";
        QTest::newRow("no empty piece") << "NAME^.01^OLD^help^F^0"
                                        << "NEW"
                                        << "NAME^.01^OLD^help^F^0";
        QTest::newRow("every other of a run") << "A^1^^^^0"
                                              << "V"
                                              << "A^1^V^^V^0";
        QTest::newRow("two runs") << "A^1^^h^^0"
                                  << "V"
                                  << "A^1^V^h^V^0";
        QTest::newRow("empty value") << "A^1^^h^F^0"
                                     << ""
                                     << "A^1^^h^F^0";
    }
    void caretPairRule()
    {
        QFETCH(QString, line);
        QFETCH(QString, value);
        QWidget parent;
        QStringList mData { line };
        QStringList mMults;
        fields::applyPatientData(&parent, mData, mMults, { "A^" + value });
        QTEST(mData.at(0), "after");
    }

    void loadFillsAndPaintsWhite()
    {
        Form form(
            { "NAME^.01^^^F^0", "NOTES^1^^^W^0", "SEX^.02^^^M:MALE;F:FEMALE;^0", "TIME^3^^^F^0", "CITY^.114^^^F^0" });
        form.edit(4)->setText("TYPED BEFORE");
        QCOMPARE(fields::markOf(form.edit(4)), Mark::Changed);
        fields::applyPatientData(&form.widget, form.mData, form.mMults,
            { "NAME^DOE,JOHN", "NOTES^ignored", "SEX^FEMALE", "TIME^NOON", "CITY^AUSTIN", "EXTRA^beyond the form" });
        QCOMPARE(form.edit(0)->text(), QString("DOE,JOHN"));
        QCOMPARE(form.combo(2)->currentText(), QString("FEMALE"));
        QCOMPARE(form.edit(3)->text(), QString()); // NOON goes, as typed or set
        QCOMPARE(form.edit(4)->text(), QString("AUSTIN"));
        for (QWidget* control : { static_cast<QWidget*>(form.edit(0)), static_cast<QWidget*>(form.combo(2)),
                 static_cast<QWidget*>(form.edit(3)), static_cast<QWidget*>(form.edit(4)) })
            QCOMPARE(fields::markOf(control), Mark::White);
        QCOMPARE(form.mData.size(), 5);
        QCOMPARE(form.mData.at(1), QString("NOTES^1^ignored^^W^0")); // the line changes even without a control
        // A loaded value that nobody touches is not sent.
        QCOMPARE(entriesAsText(form.save("1042")), QStringList {});
    }

    void mMultsEmptiedOnlyByAnAnswer()
    {
        QWidget parent;
        QStringList mData { "NAME^.01^^^F^0" };
        QStringList mMults { "[Insurance]", "[EndInsurance]" };
        fields::applyPatientData(&parent, mData, mMults, {});
        QCOMPARE(mMults.size(), 2);
        fields::applyPatientData(&parent, mData, mMults, { "" }); // an empty line is an empty value
        QCOMPARE(mMults, QStringList {});
        QCOMPARE(mData.at(0), QString("NAME^.01^^^F^0"));
    }

    void lineWithoutCaretStopsTheLoad()
    {
        Form form({ "NAME^.01^^^F^0", "CITY^.114^^^F^0", "STATE^.115^^^F^0" });
        form.mMults << "ALIAS^1^X";
        QVERIFY_THROWS_EXCEPTION(text::EIndexError,
            fields::applyPatientData(
                &form.widget, form.mData, form.mMults, { "NAME^DOE,JOHN", "CITY AUSTIN", "STATE^TX" }));
        QCOMPARE(form.edit(0)->text(), QString("DOE,JOHN"));
        QCOMPARE(form.edit(2)->text(), QString());
        QVERIFY(form.mMults.isEmpty());
    }

    // Registry lbl0 elbl0 lbl1 lbl2 elbl2 (R = 5): fields 0 and 2 changed, two memo lines -> 1, 4, 6, 7.
    void saveListExample()
    {
        Form form({ "NAME^.01^^^F^0", "NOTES^1^^^W^0", "SEX^.02^^^M:MALE;F:FEMALE;^0" });
        QCOMPARE(form.masterLB, (QStringList { "lbl0", "elbl0", "lbl1", "lbl2", "elbl2" }));
        QTest::keyClicks(form.edit(0), "DOE,JOHN");
        QTest::keyClick(form.combo(2), Qt::Key_Down);
        form.mMults << "ALIAS^1^DOE,J"
                    << "[Insurance]";
        QCOMPARE(entriesAsText(form.save("1042")),
            (QStringList { "1=NAME^.01^DOE,JOHN^1042", "4=SEX^.02^MALE^1042", "6=ALIAS^1^DOE,J", "7=[Insurance]" }));
    }

    void saveListNewPatient()
    {
        Form form({ "NAME^.01^^^F^0", "SEX^.02^^^F^0" });
        QTest::keyClicks(form.edit(1), "F");
        QCOMPARE(entriesAsText(form.save()), QStringList { "3=SEX^.02^F^" });
    }

    void saveListFollowsTheMark()
    {
        Form form({ "NAME^.01^DOE,JOHN^^F^0", "PHONE^.131^^^F^0" });
        QCOMPARE(entriesAsText(form.save("7")), QStringList {}); // built values are not sent
        QTest::keyClicks(form.edit(1), "555");
        QCOMPARE(entriesAsText(form.save("7")), QStringList { "3=PHONE^.131^555^7" });
        form.edit(1)->clear();
        QCOMPARE(entriesAsText(form.save("7")), QStringList {}); // emptied: white, not sent
    }

    void saveListOnlyMemoLines()
    {
        QWidget parent;
        QStringList none;
        const auto entries = fields::composeSaveList(&parent, none, none, { "A", "B" }, QString());
        QCOMPARE(entriesAsText(entries), (QStringList { "1=A", "2=B" }));
        QCOMPARE(entriesAsText(fields::composeSaveList(&parent, none, none, none, QString())), QStringList {});
    }

    // The controls refuse "^" from the clerk; a caret set by the program must still not shift the pieces.
    void saveRefusesCaretInAValue()
    {
        Form form({ "NAME^.01^^^F^0", "CITY^.114^^^F^0" });
        QTest::keyClicks(form.edit(0), "DOE");
        form.edit(1)->setText("A^B");
        QVERIFY(fields::isChanged(form.edit(1)));
        QVERIFY_THROWS_EXCEPTION(fields::FieldError, form.save("1"));
        QVERIFY_THROWS_EXCEPTION(
            fields::FieldError, fields::composeSaveList(&form.widget, form.masterLB, form.mData, {}, "1^2"));
    }

    // A birth date with a time is refused before anything goes to the server, naming why; other dates keep theirs.
    void saveRefusesABirthDateWithATime()
    {
        Form form({ "DATE OF BIRTH^.03^^^D^0", "DATE OF DEATH^.351^^^D^0" });
        QTest::keyClicks(form.edit(1), "T@2PM");
        QCOMPARE(entriesAsText(form.save("7")), QStringList { "3=DATE OF DEATH^.351^T@2PM^7" });
        QTest::keyClicks(form.edit(0), "T-1@2PM");
        try {
            form.save("7");
            QFAIL("a birth date with a time was let through");
        } catch (const fields::FieldError& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                QString("DATE OF BIRTH takes a day without a time of day, not \"T-1@2PM\"; nothing was saved."));
        }
        form.edit(0)->setText("T-1@");
        QCOMPARE(entriesAsText(form.save("7")),
            (QStringList { "1=DATE OF BIRTH^.03^T-1@^7", "3=DATE OF DEATH^.351^T@2PM^7" }));
    }

    // The title bar has room for so much; the caption gives up the phone, the key, the ID, the date of birth in
    // that order, and never a letter of the name.
    void shortCaption_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("room"); // characters the title bar shows
        QTest::addColumn<QString>("caption");
        const QString line = "Z0000091 (91)^CLARK,LAURA F^JUL 05,1965^814-920-5383";
        QTest::newRow("all of it fits") << line << 80 << "Z0000091 (91)  CLARK,LAURA F  JUL 05,1965  814-920-5383";
        QTest::newRow("no phone") << line << 50 << "Z0000091 (91)  CLARK,LAURA F  JUL 05,1965";
        QTest::newRow("no key") << line << 40 << "Z0000091  CLARK,LAURA F  JUL 05,1965";
        QTest::newRow("name and birth date") << line << 30 << "CLARK,LAURA F  JUL 05,1965";
        QTest::newRow("the name whole") << line << 14 << "CLARK,LAURA F";
        QTest::newRow("the name even when too long") << line << 5 << "CLARK,LAURA F";
        QTest::newRow("picked from the list, with tabs")
            << "Z0000091 (91)\tCLARK,LAURA F\tJUL 05,1965\t" << 40 << "Z0000091  CLARK,LAURA F  JUL 05,1965";
        QTest::newRow("no phone to drop") << "Z1 (1)^DOE,JANE^^" << 15 << "Z1  DOE,JANE";
        QTest::newRow("a very long name") << "Z0000092 (92)^WOLFESCHLEGELSTEINHAUSEN,HUBERT BLAINE^JAN 01,1950^" << 45
                                          << "WOLFESCHLEGELSTEINHAUSEN,HUBERT BLAINE";
    }
    void shortCaption()
    {
        QFETCH(QString, line);
        QFETCH(int, room);
        QTEST(fields::shortCaption(line, [room](const QString& caption) { return caption.size() <= room; }), "caption");
    }

    void answerText()
    {
        QCOMPARE(fields::answerText({ "Saved", "2 fields" }), QString("Saved\n2 fields\n"));
        QCOMPARE(fields::answerText({}), QString());
    }
};

int runPatientDataTests(int argc, char** argv)
{
    TestPatientData test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_patientdata.moc"
