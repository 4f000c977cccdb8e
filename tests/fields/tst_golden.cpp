// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Field lines in, the built form described out. Each folder of tests/data/fields is one case: input.txt holds the
// lines the server sends, expected.txt the description. On a mismatch actual.txt is written beside it.
#include "fields/fieldediting.h"
#include "fields/formbuilder.h"
#include "platform/modal.h"
#include "tests/fields/golden.h"
#include "tests/fields/testhost.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>

#include <exception>

namespace {
QString fontOf(const QWidget* w) { return w->font().family() + " " + QString::number(w->font().pointSize()); }

QString place(const QWidget* w)
{
    // Heights depend on the fonts a machine has, so only the numbers the builder sets are described.
    return QString("at %1,%2 width %3").arg(w->x()).arg(w->y()).arg(w->width());
}

// Which host handlers a control really runs: focus in, focus out, then a change as the clerk would make it.
QString probeHandlers(QWidget* control, RecordingHost& host)
{
    host.calls.clear();
    host.applyMark = false;
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(control, &in);
    const QStringList enter = host.calls;
    host.calls.clear();
    QApplication::sendEvent(control, &out);
    const QStringList exit = host.calls;
    host.calls.clear();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        QTest::keyClick(combo->lineEdit(), Qt::Key_End);
    QTest::keyClicks(control, "x");
    const QStringList change = host.calls;
    auto names = [](const QStringList& calls) {
        QStringList handlers;
        for (const QString& call : calls)
            handlers << call.section(':', 0, 0);
        return handlers.isEmpty() ? QString("-") : handlers.join(',');
    };
    return QString("enter %1, exit %2, change %3").arg(names(enter), names(exit), names(change));
}

QString describe(const QStringList& lines)
{
    QWidget form;
    QStringList registry;
    RecordingHost host;
    QString error;
    try {
        fields::GTF(&form, lines, registry, host);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    QStringList out;
    out << "registry: " + registry.join(' ');
    for (const QString& name : registry) {
        QWidget* w = form.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        if (!w) {
            out << name + ": missing";
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            out << QString("%1: label %2 %3, %4, %5, %6")
                       .arg(name, golden::quoted(label->text()), place(label), fontOf(label),
                           label->alignment() & Qt::AlignRight ? "right" : "not right",
                           label->autoFillBackground() ? "opaque" : "transparent");
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << golden::quoted(combo->itemText(i));
            out << QString("%1: combo %2 %3, %4, mark %5, %6")
                       .arg(name, golden::quoted(combo->currentText()), place(combo), fontOf(combo),
                           golden::markName(fields::markOf(combo)), combo->isEditable() ? "editable" : "fixed");
            out << "  items: " + (items.isEmpty() ? QString("(none)") : items.join(' '));
            out << "  hint: " + golden::quoted(combo->toolTip());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            out << QString("%1: edit %2 %3, %4, mark %5")
                       .arg(name, golden::quoted(edit->text()), place(edit), fontOf(edit),
                           golden::markName(fields::markOf(edit)));
            out << "  hint: " + golden::quoted(edit->toolTip());
        } else {
            out << name + ": " + w->metaObject()->className();
        }
    }
    // Probed after the description, since a probe types into the controls.
    for (const QString& name : registry) {
        QWidget* w = form.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        if (w && fields::isEntryControl(w))
            out << name + " handlers: " + probeHandlers(w, host);
    }
    if (!error.isEmpty())
        out << "error: " + error;
    return out.join('\n') + '\n';
}

} // namespace

class TestGolden : public QObject {
    Q_OBJECT

private slots:
    void form_data() { golden::addCaseRows(golden::casesDir("fields")); }
    void form()
    {
        QFETCH(QString, dir);
        const QString actual = describe(golden::readLines(dir + "/input.txt"));
        golden::compare(dir, actual, "built form differs");
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    platform::testing::enable(true);
    TestGolden test;
    const int status = QTest::qExec(&test, argc, argv);
    return status != 0 || !platform::testing::problems().isEmpty() ? 1 : 0;
}

#include "tst_golden.moc"
