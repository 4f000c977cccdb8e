// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The entry dialogs' lines, case by case. Each folder of tests/data/entry is one case: input.txt holds what the
// server sends and what the clerk does, expected.txt what the dialog hands to the save. The first line of
// input.txt names the dialog ("multiple", "insurance" or "lists"); "--" lines part the sections. On a mismatch
// actual.txt is written beside it.
#include "dialogs/InsuranceForm.h"
#include "dialogs/entry_logic.h"
#include "dialogs/uMFI.h"
#include "dialogs/workspace.h"
#include "fields/fieldediting.h"
#include "platform/modal.h"
#include "tests/fields/golden.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTest>

#include <exception>

namespace {

// The sections of an input after its first line, parted by "--" lines.
QList<QStringList> sections(const QStringList& input)
{
    QList<QStringList> parts(1);
    for (int i = 1; i < input.size(); ++i) {
        if (input.at(i) == QLatin1String("--"))
            parts.append(QStringList {});
        else
            parts.last() << input.at(i);
    }
    return parts;
}

// The clerk types into a box as at the keyboard (an empty text just clears it).
void typeInto(QWidget* control, const QString& text)
{
    QLineEdit* edit = qobject_cast<QLineEdit*>(control);
    if (auto* combo = qobject_cast<QComboBox*>(control))
        edit = combo->lineEdit();
    if (!edit)
        return;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void describeRows(const TForm4& dialog, QStringList& out)
{
    for (const QString& name : dialog.lbxmMaster) {
        const QWidget* w = dialog.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            out << QString("  %1 label %2 at %3,%4 width %5")
                       .arg(name, golden::quoted(label->text()))
                       .arg(label->x())
                       .arg(label->y())
                       .arg(label->width());
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << golden::quoted(combo->itemText(i));
            out << QString("  %1 combo %2 at %3,%4 width %5 items %6")
                       .arg(name, golden::quoted(combo->currentText()))
                       .arg(combo->x())
                       .arg(combo->y())
                       .arg(combo->width())
                       .arg(items.join(' '));
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            out << QString("  %1 edit %2 at %3,%4 width %5 hint %6")
                       .arg(name, golden::quoted(edit->text()))
                       .arg(edit->x())
                       .arg(edit->y())
                       .arg(edit->width())
                       .arg(golden::quoted(edit->toolTip()));
        } else {
            out << "  " + name + " missing";
        }
    }
}

// The run's lines, then what the dialog left in the main window's multiples: the golden file's text.
QString withMults(QStringList out, const QStringList& mults)
{
    out << "mMults:";
    for (const QString& line : mults)
        out << "  " + line;
    return out.join('\n') + '\n';
}

QString runMultiple(const QList<QStringList>& parts)
{
    Workspace ws;
    QStringList mults;
    ws.mults = &mults;
    ws.currentFormName = "ADMISSION";
    TForm4 dialog(ws);
    QLineEdit box; // the multiple field's box in the main window
    box.setText("ON FILE");
    fields::setBackground(&box, fields::kWhite);
    QStringList out;
    try {
        dialog.mMultfield = parts.value(0);
        dialog.mGTF();
        dialog.showStoredEntries(parts.value(1));
        out << "rows:";
        describeRows(dialog, out);
        for (const QString& action : parts.value(2)) {
            const QString verb = action.section(' ', 0, 0);
            const QString rest = action.section(' ', 1);
            if (verb == "mults") {
                mults << rest;
            } else if (verb == "type" || verb == "pick") {
                const QString name = "elbl" + rest.section(' ', 0, 0);
                const QString text = rest.section(' ', 1);
                QWidget* control = dialog.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
                if (!control) {
                    out << action + ": no " + name;
                    continue;
                }
                if (auto* combo = qobject_cast<QComboBox*>(control); combo && verb == "pick") {
                    const int index = combo->findText(text);
                    combo->setCurrentIndex(index);
                    emit combo->activated(index);
                } else {
                    typeInto(control, text);
                }
                out << QString("%1: %2 shows %3, %4")
                           .arg(action, name, golden::quoted(fields::entryText(control)),
                               golden::markName(fields::markOf(control)));
            } else if (verb == "add") {
                dialog.sbAddClick();
            } else if (verb == "finished" || verb == "cancel") {
                QStringList list;
                for (int i = 0; i < dialog.lbxLastEntry->count(); ++i)
                    list << golden::quoted(dialog.lbxLastEntry->item(i)->text());
                out << "entry list: " + list.join(' ');
                if (verb == "finished")
                    dialog.sbFinishedClick();
                else
                    dialog.sbCancelClick();
                dialog.handBack(&box);
                out << QString("%1: handed back %2, box %3 %4, rows left %5")
                           .arg(verb)
                           .arg(dialog.handedBack())
                           .arg(golden::quoted(box.text()), golden::markName(fields::markOf(&box)))
                           .arg(dialog.lbxmMaster.size());
            } else {
                out << "unknown action " + action;
            }
        }
    } catch (const std::exception& e) {
        out << "error: " + QString::fromUtf8(e.what());
    }
    return withMults(out, mults);
}

QString runInsurance(const QList<QStringList>& parts)
{
    Workspace ws;
    QStringList mults;
    ws.mults = &mults;
    TForm7 form(ws);
    QStringList out;
    try {
        form.fillLists(parts.value(0));
        for (const QString& action : parts.value(1)) {
            const QString verb = action.section(' ', 0, 0);
            const QString name = action.section(' ', 1, 1);
            const QString text = action.section(' ', 2);
            if (verb == "type") {
                typeInto(form.findChild<QWidget*>(name), text);
            } else if (verb == "pick") {
                auto* combo = form.findChild<QComboBox*>(name);
                const int index = combo ? combo->findText(text) : -1;
                if (index < 0) {
                    out << action + ": not in the list";
                    continue;
                }
                combo->setCurrentIndex(index);
                emit combo->activated(index);
            } else if (verb == "click") {
                if (auto* button = form.findChild<QAbstractButton*>(name))
                    button->click();
                else
                    out << action + ": no such button";
            } else if (verb == "finished") {
                platform::testing::setNextAnswer(name == "yes" ? platform::Answer::Yes : platform::Answer::No);
                form.Finished1Click();
                out << QString("finished %1: %2 lines, form %3")
                           .arg(name)
                           .arg(mults.size())
                           .arg(form.result() == QDialog::Accepted ? "closed" : "open");
                form.setResult(0);
            } else if (verb == "cancel") {
                form.Cancel1Click();
                out << QString("cancel: %1 lines").arg(mults.size());
            } else if (verb == "answer") {
                // The next box is answered OK, and an error box says what it said.
                platform::testing::setNextAnswer(platform::Answer::Ok);
                const std::size_t before = platform::testing::shown().size();
                const QString what = action.section(' ', 1);
                if (auto* button = form.findChild<QAbstractButton*>(what.section(' ', 1, 1));
                    button && what.section(' ', 0, 0) == "click")
                    button->click();
                else
                    out << action + ": not a click";
                for (std::size_t i = before; i < platform::testing::shown().size(); ++i)
                    out << QString("%1: box %2").arg(what, golden::quoted(platform::testing::shown()[i].text));
            } else {
                out << "unknown action " + action;
            }
        }
        QStringList shown;
        for (const QLineEdit* edit : { form.eGrpPolicy, form.ePolicy, form.eEffDate, form.eExpDate, form.eEmployer,
                 form.eBillAddr, form.eBillAddr2, form.eBillPostalC, form.eBillCity, form.eCntyProv })
            if (!edit->text().isEmpty())
                shown << edit->objectName() + "=" + golden::quoted(edit->text());
        for (const QComboBox* combo :
            { form.cbxInsCo, form.cbxPlanType, form.cbxTOC, form.cbxGuarantor, form.cbxBillState })
            if (!combo->currentText().isEmpty())
                shown << combo->objectName() + "=" + golden::quoted(combo->currentText());
        out << "left in the form: " + shown.join(' ');
        out << QString("group plan box %1").arg(form.eGrpPolicy->isEnabled() ? "enabled" : "disabled");
    } catch (const std::exception& e) {
        out << "error: " + QString::fromUtf8(e.what());
    }
    return withMults(out, mults);
}

QString runLists(const QList<QStringList>& parts)
{
    const entry::InsuranceLists lists = entry::insuranceLists(parts.value(0));
    QStringList out;
    auto show = [&](const char* name, const QStringList& items) {
        QStringList q;
        for (const QString& item : items)
            q << golden::quoted(item);
        out << QString("%1: %2").arg(QLatin1String(name), q.isEmpty() ? QString("(none)") : q.join(' '));
    };
    show("companies", lists.companies);
    show("plan types", lists.planTypes);
    show("coverages", lists.coverages);
    show("states", lists.states);
    show("guarantors", lists.guarantors);
    return out.join('\n') + '\n';
}

QString run(const QStringList& input)
{
    const QString kind = input.value(0);
    const QList<QStringList> parts = sections(input);
    if (kind == "multiple")
        return runMultiple(parts);
    if (kind == "insurance")
        return runInsurance(parts);
    if (kind == "lists")
        return runLists(parts);
    return "unknown kind " + kind + '\n';
}

} // namespace

class TestEntryGolden : public QObject {
    Q_OBJECT

private slots:
    void dialog_data() { golden::addCaseRows(golden::casesDir("entry")); }
    void dialog()
    {
        QFETCH(QString, dir);
        const QString actual = run(golden::readLines(dir + "/input.txt"));
        const QStringList problems = platform::testing::problems();
        platform::testing::reset();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        golden::compare(dir, actual, "dialog lines differ");
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    platform::testing::enable(true);
    TestEntryGolden test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entrygolden.moc"
