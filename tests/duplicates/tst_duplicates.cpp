// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The client's side of the possible-duplicate exchange: it reads the refusal exactly as the server composes
// it, builds the confirmation the server takes, and the dialog answers as the clerk chooses.
#include "dialogs/duplicates.h"

#include "server/reg_duplicates.h"
#include "server/reg_patients.h"
#include "server/reg_text.h"
#include "server/reg_values.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <set>

Q_DECLARE_METATYPE(std::vector<server::PatientRow>)

namespace {

server::PatientRow row(std::int64_t id, const std::string& name, const std::string& dob, const std::string& ssn)
{
    server::PatientRow r;
    r.id = id;
    r.hrn = server::formatHrn(id);
    r.name = name;
    r.sex = "F";
    r.dob = dob;
    r.ssn = ssn;
    return r;
}

} // namespace

class TestDuplicates : public QObject {
    Q_OBJECT

private slots:
    void readsWhatTheServerWrites_data();
    void readsWhatTheServerWrites();
    void otherErrorsAreNoDuplicateQuestion_data();
    void otherErrorsAreNoDuplicateQuestion();
    void confirmationIsWhatTheServerTakes();
    void chosenPatientLoadsLikeASelection();
    void dialogAnswers_data();
    void dialogAnswers();
};

void TestDuplicates::readsWhatTheServerWrites_data()
{
    QTest::addColumn<std::vector<server::PatientRow>>("rows");
    QTest::newRow("one") << std::vector<server::PatientRow> { row(12, "SMITH,JOHN A", "1960-01-02", "123456789") };
    QTest::newRow("no SSN, a time of day, an apostrophe")
        << std::vector<server::PatientRow> { row(7, "O'BRIEN,MARY-ANN", "1931-11-30T14:30", ""),
               row(1234567, "O'BRIEN,MARY-ANN", "1931-11-30", "000001111") };
    std::vector<server::PatientRow> many;
    for (int i = 1; i <= 9; ++i)
        many.push_back(row(100 + i, "ABCDEFGHIJKLMNOPQRS,TUVWXYZABC", "1999-12-31", "987654321"));
    QTest::newRow("more than fit") << many;
}

void TestDuplicates::readsWhatTheServerWrites()
{
    QFETCH(std::vector<server::PatientRow>, rows);
    const server::DuplicateRefusal written = server::duplicateRefusal(rows);
    // As the broker hands it over: behind the server's address.
    const QString error
        = QStringLiteral("Error returned by 127.0.0.1:9200 for QZ REG SAVE: ") + QString::fromStdString(written.text);
    const std::optional<duplicates::Refusal> read = duplicates::parseRefusal(error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(static_cast<std::size_t>(read->candidates.size()), written.shown.size());
    QCOMPARE(static_cast<std::size_t>(read->more), rows.size() - written.shown.size());
    for (int i = 0; i < read->candidates.size(); ++i) {
        const server::PatientRow& r = rows.at(static_cast<std::size_t>(i));
        const duplicates::Candidate& c = read->candidates.at(i);
        QCOMPARE(c.key, QString::number(r.id));
        QCOMPARE(c.hrn, QString::fromStdString(r.hrn));
        QCOMPARE(c.name, QString::fromStdString(r.name));
        QCOMPARE(c.dateOfBirth, QString::fromStdString(server::externalDate(r.dob.substr(0, 10))));
        QCOMPARE(c.ssnLastFour, r.ssn.empty() ? QString() : QString::fromStdString(r.ssn.substr(5)));
    }
    // The server's text alone reads the same.
    QCOMPARE(
        duplicates::parseRefusal(QString::fromStdString(written.text))->candidates.size(), read->candidates.size());
}

void TestDuplicates::otherErrorsAreNoDuplicateQuestion_data()
{
    QTest::addColumn<QString>("error");
    QTest::newRow("a plain refusal") << "Error returned by h:1 for QZ REG SAVE: Not saved: SEX: \"Q\" is not one of "
                                        "its choices. Nothing was changed.";
    QTest::newRow("a value that quotes the words")
        << "Error returned by h:1 for QZ REG SAVE: Not saved: REMARKS: \"Possible duplicate: \" takes at most 60 "
           "characters. Nothing was changed.";
    QTest::newRow("cut short") << "Possible duplicate: Z0000012 (12) SMITH,JOHN A, JAN 02,1960, SSN ending 67";
    QTest::newRow("no candidate") << "Possible duplicate: . Not saved.";
    QTest::newRow("garbled candidate") << "Possible duplicate: SMITH,JOHN A. Not saved.";
    QTest::newRow("connection lost") << "Connection lost during QZ REG SAVE";
}

void TestDuplicates::otherErrorsAreNoDuplicateQuestion()
{
    QFETCH(QString, error);
    QVERIFY(!duplicates::parseRefusal(error));
}

void TestDuplicates::confirmationIsWhatTheServerTakes()
{
    const std::vector<server::PatientRow> rows { row(12, "SMITH,JOHN A", "1960-01-02", "123456789"),
        row(34, "SMITH,JOHN A", "1960-01-02", "223456789") };
    const server::DuplicateRefusal written = server::duplicateRefusal(rows);
    const duplicates::Refusal read = *duplicates::parseRefusal(QString::fromStdString(written.text));

    rpc::ListEntries list { { QStringLiteral("1"), QStringLiteral("NAME^.01^SMITH,JOHN A^") },
        { QStringLiteral("12"), QStringLiteral("ALIAS(2.01;.01):SMITH,J^") } };
    rpc::ListEntries once = duplicates::withRegisterAnyway(list, read);
    QCOMPARE(once.size(), list.size() + 1);
    QCOMPARE(once.back().first, QStringLiteral("13"));
    // Sent again after another refusal: one marker, naming the patients of the latest refusal.
    rpc::ListEntries twice = duplicates::withRegisterAnyway(once, read);
    QCOMPARE(twice.size(), once.size());

    xwb::Param param;
    param.type = xwb::ParamType::List;
    for (const auto& [subscript, value] : twice)
        param.mult.emplace_back(subscript.toStdString(), value.toStdString());
    const auto seen = server::takeRegisterAnyway(param);
    QVERIFY(seen);
    QVERIFY(server::confirmedAll(written, *seen));
    QCOMPARE(param.mult.size(), list.size());
}

void TestDuplicates::chosenPatientLoadsLikeASelection()
{
    duplicates::Candidate c { QStringLiteral("Z0000012"), QStringLiteral("12"), QStringLiteral("SMITH,JOHN A"),
        QStringLiteral("JAN 02,1960"), QStringLiteral("6789") };
    const QString line = duplicates::patientLine(c);
    QCOMPARE(line, QStringLiteral("Z0000012 (12)^SMITH,JOHN A^JAN 02,1960^"));
    QCOMPARE(line.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0), QStringLiteral("12"));
    QCOMPARE(line.section(QLatin1Char('^'), 1, 1), QStringLiteral("SMITH,JOHN A"));
}

void TestDuplicates::dialogAnswers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("row");
    using C = DuplicatesDialog::Choice;
    QTest::newRow("Enter opens the selected patient") << "enter" << static_cast<int>(C::UseExisting) << 0;
    QTest::newRow("the second row, then Open") << "second" << static_cast<int>(C::UseExisting) << 1;
    QTest::newRow("double-click") << "double" << static_cast<int>(C::UseExisting) << 1;
    QTest::newRow("Register anyway") << "anyway" << static_cast<int>(C::RegisterAnyway) << -1;
    QTest::newRow("Alt+R") << "alt-r" << static_cast<int>(C::RegisterAnyway) << -1;
    QTest::newRow("Escape") << "escape" << static_cast<int>(C::Cancel) << -1;
    QTest::newRow("Cancel") << "cancel" << static_cast<int>(C::Cancel) << -1;
}

void TestDuplicates::dialogAnswers()
{
    QFETCH(QString, action);
    QFETCH(int, choice);
    QFETCH(int, row);

    duplicates::Refusal refusal;
    refusal.candidates = { { "Z0000012", "12", "SMITH,JOHN A", "JAN 02,1960", "6789" },
        { "Z0000034", "34", "SMITH,JOHN A", "JAN 02,1960", "" } };
    refusal.more = 2;
    DuplicatesDialog dialog;
    dialog.setRefusal(refusal);
    QCOMPARE(dialog.tblCandidates->rowCount(), 2);
    QCOMPARE(dialog.tblCandidates->item(1, 1)->text(), QStringLiteral("Z0000034"));
    QCOMPARE(dialog.tblCandidates->item(1, 3)->text(), QStringLiteral("none"));
    QVERIFY(dialog.lblMore->text().contains(QStringLiteral("2 more")));

    QTimer::singleShot(0, &dialog, [&] {
        QTRY_VERIFY(dialog.isVisible());
        // Mnemonics reach only the active window.
        dialog.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &dialog); // Qt's own, which Windows' may run ahead of
        QWidget* focus = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
        if (action == QLatin1String("enter"))
            QTest::keyClick(focus, Qt::Key_Return);
        else if (action == QLatin1String("second")) {
            QTest::keyClick(dialog.tblCandidates, Qt::Key_Down);
            dialog.btnUseExisting->click();
        } else if (action == QLatin1String("double"))
            emit dialog.tblCandidates->cellDoubleClicked(1, 2);
        else if (action == QLatin1String("anyway"))
            dialog.btnRegisterAnyway->click();
        else if (action == QLatin1String("alt-r"))
            QTest::keyClick(focus, Qt::Key_R, Qt::AltModifier);
        else if (action == QLatin1String("escape"))
            QTest::keyClick(focus, Qt::Key_Escape);
        else
            dialog.btnCancel->click();
        // Whatever went wrong above, the dialog must not be left open.
        QTimer::singleShot(2000, &dialog, [&] { dialog.done(99); });
    });
    const int result = dialog.exec();
    QVERIFY2(result != 99, "the dialog did not close");
    QCOMPARE(static_cast<int>(dialog.choice()), choice);
    if (row >= 0)
        QCOMPARE(dialog.chosenRow(), row);
}

QTEST_MAIN(TestDuplicates)
#include "tst_duplicates.moc"
