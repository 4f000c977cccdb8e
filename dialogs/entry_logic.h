// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The lines the entry dialogs hand to the save, and the server answers they read. Plain functions: the
// dialogs walk their controls into these shapes, so the rules can be checked without a window.
namespace entry {

/// One registry name of the multiple-field dialog as Add walks it, in creation order.
struct RegistryItem {
    enum class Kind { Label, Edit, Combo };
    Kind kind = Kind::Label;
    QString text; // the label's caption, or the control's text as shown
    bool changed = false; // the control carries the sky-blue mark
};

/// Field reference of the first sub-field line whose caption (piece 1) is exactly `caption`; "" when none.
QString subFieldRef(const QString& caption, const QStringList& subFieldLines);

/// The multiple entry line of one Add: for each changed entry control (an edit box also needs a text),
/// caption + "(" + field reference + "):" + text + "^" of the label before it. Empty when nothing changed.
QString multipleEntryLine(const QList<RegistryItem>& registry, const QStringList& subFieldLines);

/// The row of a stored entry ("QZ REG GPDM" line): pieces 3, 4 and 1, joined by TAB. Throws the piece index
/// error for a line of fewer than four pieces.
QString storedEntryRow(const QString& answerLine);

/// A multiple entry line as the clerk reads it: "CAPTION: value" for each sub-field it holds, joined by "; ";
/// "(empty entry)" for a line that holds none.
QString entryReading(const QString& entryLine);

/// A stored entry ("QZ REG GPDM" line) as the clerk reads it: its number, then its two values (pieces 3 and 4),
/// each under the caption of the sub-field it belongs to (lines 1 and 2 of the sub-field definitions). Throws the
/// piece index error for a line of fewer than four pieces, as storedEntryRow does.
QString storedEntryReading(const QString& answerLine, const QStringList& subFieldLines);

/// What the multiple field's box shows for a handed-back entry line: its first value, up to a ":" in it.
QString handBackValue(const QString& entryLine);

/// The insurance form's values, each as its control shows it.
struct InsuranceValues {
    enum class Signature { None, Yes, No };
    QString company;
    QString groupPlan;
    QString policy;
    QString planType;
    QString coverage;
    QString effective;
    QString expiration;
    Signature signature = Signature::None;
    QString guarantor;
    QString employer;
    QString billingAddress;
    QString billingAddress2;
    QString postalCode;
    QString city;
    QString county;
    QString state;
};

/// The insurance block of one Finished: "[Insurance]", the data lines in their fixed order and layout, the
/// guarantor line, "[EndInsurance]".
QStringList insuranceBlock(const InsuranceValues& values);

/// The pick lists of the insurance form from the "QZ REG MISC" answer: line 0 is a heading; each section runs
/// to the line holding its end marker ("PLAN]", "COVERAGE]", "STATE]", "GUARANTOR]", "()"), which is skipped.
/// A missing marker lets its section run to the end and leaves the later lists empty.
struct InsuranceLists {
    QStringList companies;
    QStringList planTypes;
    QStringList coverages;
    QStringList states;
    QStringList guarantors;
};
InsuranceLists insuranceLists(const QStringList& answer);

} // namespace entry
