// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/dates.h"
#include "fields/formbuilder.h"
#include "tests/fields/testhost.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

namespace {
const fmdate::CivilDate kToday { 2027, 1, 3 };
}

class TestDates : public QObject {
    Q_OBJECT

private slots:
    // What the status line says when a date field is left: the date as read, or why it is refused.
    void echo_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("birthDate");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("said"); // empty: nothing is said
        QTest::addColumn<bool>("refused");
        const QString dob = QStringLiteral("DATE OF BIRTH");
        const QString dod = QStringLiteral("DATE OF DEATH");
        QTest::newRow("yesterday") << dob << true << "T-1"
                                   << "DATE OF BIRTH: JAN 02,2027" << false;
        QTest::newRow("numeric") << dob << true << "12/31/2026"
                                 << "DATE OF BIRTH: DEC 31,2026" << false;
        QTest::newRow("now is today") << dob << true << "NOW"
                                      << "DATE OF BIRTH: JAN 03,2027" << false;
        QTest::newRow("lower case, blanks") << dob << true << "  t-3 "
                                            << "DATE OF BIRTH: DEC 31,2026" << false;
        QTest::newRow("bare @ is the day alone") << dob << true << "JAN 2,1960@"
                                                 << "DATE OF BIRTH: JAN 02,1960" << false;
        QTest::newRow("birth date at 2 PM")
            << dob << true << "@2PM"
            << "DATE OF BIRTH takes a day without a time of day, not \"@2PM\": FileMan keeps a date of birth as a day."
            << true;
        QTest::newRow("birth date with a time")
            << dob << true << "T-1@14:30"
            << "DATE OF BIRTH takes a day without a time of day, not \"T-1@14:30\": FileMan keeps a date of birth as "
               "a day."
            << true;
        QTest::newRow("birth date tomorrow")
            << dob << true << "T+1"
            << "DATE OF BIRTH: JAN 04,2027 is refused: a date of birth must be after 12/31/1870 and not in the future."
            << true;
        QTest::newRow("birth date in 1870")
            << dob << true << "12/31/1870"
            << "DATE OF BIRTH: DEC 31,1870 is refused: a date of birth must be after 12/31/1870 and not in the future."
            << true;
        QTest::newRow("another date keeps its time") << dod << false << "@2PM"
                                                     << "DATE OF DEATH: JAN 03,2027@14:00" << false;
        QTest::newRow("another date tomorrow") << dod << false << "T+1"
                                               << "DATE OF DEATH: JAN 04,2027" << false;
        QTest::newRow("no date") << dob << true << "SOON"
                                 << "DATE OF BIRTH: \"SOON\" is not a date" << true;
        QTest::newRow("no such day") << dod << false << "2/30/2020"
                                     << "DATE OF DEATH: \"2/30/2020\" is not a date: that month has no day 30" << true;
        QTest::newRow("not ASCII") << dod << false << QString::fromUtf8("T\u00e9")
                                   << "DATE OF DEATH: \"T?\" is not a date" << true;
        QTest::newRow("empty") << dob << true << ""
                               << "" << false;
        QTest::newRow("blank") << dob << true << "   "
                               << "" << false;
    }
    void echo()
    {
        QFETCH(QString, caption);
        QFETCH(bool, birthDate);
        QFETCH(QString, typed);
        QFETCH(QString, said);
        QFETCH(bool, refused);
        const std::optional<fields::DateEcho> echo = fields::dateEcho(caption, birthDate, typed, kToday);
        QCOMPARE(echo ? echo->text : QString(), said);
        QCOMPARE(echo && echo->refused, refused);
    }

    void birthDateField_data()
    {
        QTest::addColumn<QString>("fieldRef");
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<bool>("date");
        QTest::addColumn<bool>("birthDate");
        QTest::newRow("date of birth") << ".03"
                                       << "D" << true << true;
        QTest::newRow("another date") << ".351"
                                      << "D" << true << false;
        QTest::newRow("a pointer's root holds D") << ".03"
                                                  << "DIC(5," << false << false;
        QTest::newRow("free text") << ".03"
                                   << "F" << false << false;
    }
    void birthDateField()
    {
        QFETCH(QString, fieldRef);
        QFETCH(QString, descriptor);
        QFETCH(bool, date);
        QFETCH(bool, birthDate);
        QCOMPARE(fields::isDateField(descriptor), date);
        QCOMPARE(fields::isBirthDateField(fieldRef, descriptor), birthDate);
    }

    // Only date boxes say how they were read, and only when the clerk leaves them.
    void dateExitOnlyForDateFieldsLeftByTheClerk()
    {
        QWidget form;
        QStringList registry;
        RecordingHost host;
        fields::GTF(&form, { "DATE OF BIRTH^.03^^^D^0", "NAME^.01^^^F^0", "ZIP CODE^.1116^^^F^0" }, registry, host);
        host.calls.clear();
        for (const char* name : { "elbl0", "elbl1", "elbl2" }) {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(form.findChild<QLineEdit*>(name), &out);
        }
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(form.findChild<QLineEdit*>("elbl0"), &away);
        QCOMPARE(host.calls, (QStringList { "dateExit:elbl0", "fieldExit:elbl2" }));
    }
};

int runDatesTests(int argc, char** argv)
{
    TestDates tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_dates.moc"
