// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// The field-definition line (caption ^ field reference ^ value ^ help ^ type descriptor ^ multiple count) and the
// rules that turn it into a control. Plain functions: no widget is touched here.
namespace fields {

/// A field line or a field control that the builder, the load or the save cannot use. The action guard shows it.
class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class EntryKind { None, Edit, Combo }; // None: label only ("W")
enum class EnterHandler { None, PointerFile, MultipleField, InsurForm };

struct FieldLine {
    QString caption;
    QString fieldRef;
    QString value;
    QString help; // as sent; see hintText()
    QString descriptor;
    int multCount = 0;
};

/// Cuts a field-definition line. Throws text::EIndexError for fewer than six pieces and text::EConvertError for a
/// multiple count that is not a decimal integer (an empty one included).
FieldLine parseFieldLine(const QString& line);

/// ":" or "M" -> combo box; else "W" -> label only; else edit box. Case-sensitive, on the whole descriptor.
EntryKind entryKind(const QString& descriptor);

/// Text parts of the first countDelims(descriptor, ";") code:text entries. Throws the piece index error for an
/// entry without ":".
QStringList pickList(const QString& descriptor);

/// Enter handler of an edit box: pointer ("(" in the descriptor) < multiple (count > 0) < insurance
/// ("INSURANCE" in the caption); a later match replaces an earlier one.
EnterHandler enterHandler(const QString& caption, int multCount, const QString& descriptor);

/// An edit box whose caption contains "POSTAL" or "ZIP" (case-sensitive) runs the postal lookup on exit.
bool isPostalCaption(const QString& caption);

/// Help text as a hint: every "$C(13,10)" becomes CR LF, then the text is wrapped at 65 columns.
QString hintText(const QString& help);

/// Control names of field n: "lbl" + n and "elbl" + n.
QString labelName(int n);
QString entryName(int n);

/// Line index of an entry control from its name (the decimal number after "elbl"); -1 when it has none.
int fieldIndex(const QString& controlName);

} // namespace fields
