// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/fieldediting.h"

#include "fields/fieldline.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace fields {

void colorText(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        const QString upper = edit->text().toUpper();
        // Emptying notifies the change handler once more; that run sees the empty text.
        if (upper == QLatin1String("MIDNIGHT") || upper == QLatin1String("NOON"))
            edit->setText(QString());
        setBackground(edit, edit->text().isEmpty() ? kWhite : kSkyBlue);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        setBackground(combo, combo->currentText().isEmpty() ? kWhite : kSkyBlue);
    }
}

void setBackground(QWidget* control, const QColor& colour)
{
    QPalette palette = control->palette();
    if (control->testAttribute(Qt::WA_SetPalette) && palette.color(QPalette::Base) == colour)
        return;
    palette.setColor(QPalette::Base, colour);
    control->setPalette(palette);
    showChangedCue(control, colour == kSkyBlue);
}

void showChangedCue(QWidget* control, bool changed)
{
    const auto setBold = [changed](QWidget* widget) {
        QFont font = widget->font();
        if (font.bold() == changed)
            return;
        font.setBold(changed);
        widget->setFont(font);
    };
    setBold(control);
    // The label of a built field is the entry's name without its leading "e" ("elbl3" -> "lbl3").
    const QString name = control->objectName();
    if (QWidget* parent = control->parentWidget(); parent && name.startsWith(QLatin1Char('e')) && name.size() > 1) {
        if (auto* label = parent->findChild<QLabel*>(name.mid(1), Qt::FindDirectChildrenOnly))
            setBold(label);
    }
}

Mark markOf(const QWidget* control)
{
    if (!control->testAttribute(Qt::WA_SetPalette))
        return Mark::Default;
    return control->palette().color(QPalette::Base) == kSkyBlue ? Mark::Changed : Mark::White;
}

bool isChanged(const QWidget* control) { return isEntryControl(control) && markOf(control) == Mark::Changed; }

bool isEntryControl(const QWidget* control)
{
    return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QComboBox*>(control);
}

QString entryText(const QWidget* control)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    return QString();
}

void setEntryText(QWidget* control, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // The builder listens to the clerk's edits and picks only, so this raises no change. A text of the pick list
        // selects its entry, as the builder does: a shown text that is not the current entry would be taken for a
        // pick when the clerk merely leaves the box.
        const int match = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        combo->setCurrentIndex(match);
        if (match < 0)
            combo->setEditText(text);
    }
}

QWidget* findEntry(QWidget* parent, int n)
{
    return parent->findChild<QWidget*>(entryName(n), Qt::FindDirectChildrenOnly);
}

} // namespace fields
