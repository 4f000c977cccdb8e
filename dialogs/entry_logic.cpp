// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/entry_logic.h"

#include "text/pieces.h"

#include <array>

namespace entry {

QString subFieldRef(const QString& caption, const QStringList& subFieldLines)
{
    for (const QString& line : subFieldLines) {
        if (text::piece(line, u'^', 1) == caption)
            return text::piece(line, u'^', 2);
    }
    return QString();
}

QString multipleEntryLine(const QList<RegistryItem>& registry, const QStringList& subFieldLines)
{
    QString line;
    QString prefix;
    for (const RegistryItem& item : registry) {
        switch (item.kind) {
        case RegistryItem::Kind::Label:
            prefix = item.text + u'(' + subFieldRef(item.text, subFieldLines) + QLatin1String("):");
            break;
        case RegistryItem::Kind::Edit:
            if (item.changed && !item.text.isEmpty())
                line += prefix + item.text + u'^';
            break;
        case RegistryItem::Kind::Combo:
            if (item.changed)
                line += prefix + item.text + u'^';
            break;
        }
    }
    return line;
}

QString storedEntryRow(const QString& answerLine)
{
    // Piece 4 is read first: a short line fails before any part of the row is made.
    const QString fourth = text::piece(answerLine, u'^', 4);
    return text::piece(answerLine, u'^', 3) + u'\t' + fourth + u'\t' + text::piece(answerLine, u'^', 1);
}

namespace {
    const QLatin1String kReadingGlue("; ");

    QString captioned(const QString& caption, const QString& value)
    {
        return caption.isEmpty() ? value : caption + QLatin1String(": ") + value;
    }
}

QString entryReading(const QString& entryLine)
{
    QStringList parts;
    for (const QString& part : entryLine.split(u'^', Qt::SkipEmptyParts)) {
        // caption(field reference):value; the caption may hold "(" itself, the reference is the last one.
        const qsizetype close = part.indexOf(QLatin1String("):"));
        if (close < 0) {
            parts << part;
            continue;
        }
        const qsizetype open = part.lastIndexOf(u'(', close);
        parts << captioned(part.left(open < 0 ? close : open), part.mid(close + 2));
    }
    return parts.isEmpty() ? QStringLiteral("(empty entry)") : parts.join(kReadingGlue);
}

QString storedEntryReading(const QString& answerLine, const QStringList& subFieldLines)
{
    const QString fourth = text::piece(answerLine, u'^', 4);
    const QString values[] = { text::piece(answerLine, u'^', 3), fourth };
    QStringList parts;
    for (int i = 0; i < 2; ++i) {
        if (values[i].isEmpty())
            continue;
        const QString caption = i < subFieldLines.size() ? subFieldLines.at(i).section(u'^', 0, 0) : QString();
        parts << captioned(caption, values[i]);
    }
    const QString number = text::piece(answerLine, u'^', 1);
    const QString reading = parts.isEmpty() ? QStringLiteral("(empty entry)") : parts.join(kReadingGlue);
    return number.isEmpty() ? reading : number + QLatin1String(". ") + reading;
}

QString handBackValue(const QString& entryLine)
{
    if (entryLine.isEmpty())
        return QString();
    const QString first = text::piece(entryLine, u'^', 1);
    return first.contains(u':') ? text::piece(first, u':', 2) : QString();
}

QStringList insuranceBlock(const InsuranceValues& v)
{
    QString signature = QStringLiteral("SigonFile^^");
    if (v.signature == InsuranceValues::Signature::Yes)
        signature = QStringLiteral("SigonFile^Yes");
    else if (v.signature == InsuranceValues::Signature::No)
        signature = QStringLiteral("SigonFile^No");
    return {
        QStringLiteral("[Insurance]"),
        QStringLiteral("InsCo^2.312;.01^") + v.company + QStringLiteral("^^DIC(36,^0"),
        QStringLiteral("GrpPlan^2.312;.18^") + v.groupPlan + QStringLiteral("^^IBA(355.3,^0"),
        QStringLiteral("Policy#^2.312;1^") + v.policy + QStringLiteral("^^^0"),
        QStringLiteral("PlanType^^") + v.planType,
        QStringLiteral("TypeCov^IBE(355.33;40.09^") + v.coverage + QStringLiteral("^^IBA(355.3,^0"),
        QStringLiteral("EffDate^2.312;8^") + v.effective + QStringLiteral("^^^0"),
        QStringLiteral("ExpDate^^") + v.expiration + QStringLiteral("^^^0"),
        signature,
        QStringLiteral("Employer^2.312;2.015^") + v.employer + QStringLiteral("^^^0"),
        QStringLiteral("BillingAddr^2.312;.02^") + v.billingAddress + QStringLiteral("^^^0"),
        QStringLiteral("BillAddr2^2.312;.03^") + v.billingAddress2 + QStringLiteral("^^^0"),
        QStringLiteral("BillPostalCode^2.312;.07^") + v.postalCode + QStringLiteral("^^^0"),
        QStringLiteral("BillCity^2.312;.05^") + v.city + QStringLiteral("^^^"),
        QStringLiteral("BillCntyProv^^") + v.county + QStringLiteral("^^^0"),
        QStringLiteral("BillState^2.312;.06^") + v.state + QStringLiteral("^^DIC(5,^0"),
        // The chosen guarantor travels too; the server would otherwise never learn it.
        QStringLiteral("Guarantor^^") + v.guarantor + QStringLiteral("^^^0"),
        QStringLiteral("[EndInsurance]"),
    };
}

InsuranceLists insuranceLists(const QStringList& answer)
{
    InsuranceLists lists;
    const std::array<QStringList*, 5> targets { &lists.companies, &lists.planTypes, &lists.coverages, &lists.states,
        &lists.guarantors };
    const std::array<QLatin1String, 5> markers { QLatin1String("PLAN]"), QLatin1String("COVERAGE]"),
        QLatin1String("STATE]"), QLatin1String("GUARANTOR]"), QLatin1String("()") };
    std::size_t section = 0;
    for (int i = 1; i < answer.size() && section < targets.size(); ++i) {
        const QString& line = answer.at(i);
        if (line.contains(markers.at(section))) {
            ++section;
            continue;
        }
        targets.at(section)->append(line);
    }
    return lists;
}

} // namespace entry
