// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/fieldline.h"

#include "text/convert.h"
#include "text/hintwrap.h"
#include "text/pieces.h"

namespace fields {

namespace {
    constexpr int kHintWidth = 65;
} // namespace

FieldLine parseFieldLine(const QString& line)
{
    FieldLine field;
    field.caption = text::piece(line, u'^', 1);
    field.fieldRef = text::piece(line, u'^', 2);
    field.value = text::piece(line, u'^', 3);
    field.help = text::piece(line, u'^', 4);
    field.descriptor = text::piece(line, u'^', 5);
    field.multCount = text::strToInt(text::piece(line, u'^', 6));
    return field;
}

EntryKind entryKind(const QString& descriptor)
{
    // The combo test comes first, so a descriptor holding both "M" and "W" gets a combo box, not a
    // bare label.
    if (descriptor.contains(u':') || descriptor.contains(u'M'))
        return EntryKind::Combo;
    if (descriptor.contains(u'W'))
        return EntryKind::None;
    return EntryKind::Edit;
}

QStringList pickList(const QString& descriptor)
{
    QStringList entries;
    // Counting separators instead of pieces leaves out whatever follows the last ";":
    // "1:YES;2:NO;" gives YES and NO, with no empty third entry.
    const int count = text::countDelims(descriptor, u';');
    entries.reserve(count);
    for (int i = 1; i <= count; ++i)
        entries << text::piece(text::piece(descriptor, u';', i), u':', 2);
    return entries;
}

EnterHandler enterHandler(const QString& caption, int multCount, const QString& descriptor)
{
    EnterHandler handler = EnterHandler::None;
    // These tests are not exclusive: "(" with a count of 2 ends as MultipleField, or as InsurForm
    // when the caption matches too, so their order decides the result.
    if (descriptor.contains(u'('))
        handler = EnterHandler::PointerFile;
    if (multCount > 0)
        handler = EnterHandler::MultipleField;
    if (caption.contains(QLatin1String("INSURANCE")))
        handler = EnterHandler::InsurForm;
    return handler;
}

bool isPostalCaption(const QString& caption)
{
    return caption.contains(QLatin1String("POSTAL")) || caption.contains(QLatin1String("ZIP"));
}

QString hintText(const QString& help)
{
    QString hint = help;
    // Done before wrapping; otherwise the nine-character marker would reach the wrapper as
    // ordinary text.
    hint.replace(QLatin1String("$C(13,10)"), QLatin1String("\r\n"));
    return text::wrapHint(hint, kHintWidth);
}

QString labelName(int n) { return QLatin1String("lbl") + QString::number(n); }

QString entryName(int n) { return QLatin1String("elbl") + QString::number(n); }

int fieldIndex(const QString& controlName)
{
    if (!controlName.startsWith(QLatin1String("elbl")))
        return -1;
    const QString digits = controlName.mid(4);
    if (digits.isEmpty())
        return -1;
    for (const QChar c : digits) {
        // toInt() would also accept a sign or leading blanks, so "elbl+3" would pass for field 3;
        // hence the check for plain digits.
        if (c < u'0' || c > u'9')
            return -1;
    }
    bool ok = false;
    const int n = digits.toInt(&ok);
    // Digits too large for an int fail the conversion and also give -1.
    return ok ? n : -1;
}

} // namespace fields
