// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/patientdata.h"

#include "fields/dates.h"
#include "fields/fieldediting.h"
#include "fields/fieldline.h"
#include "text/pieces.h"

#include <QHash>
#include <QWidget>

namespace fields {

namespace {
    // The built controls by name, looked up once instead of one search of the children per field.
    QHash<QString, QWidget*> controlsByName(QWidget* parent)
    {
        QHash<QString, QWidget*> byName;
        for (QObject* child : parent->children()) {
            // Controls that clearWorkspace() has retired stay children until the event loop
            // deletes them, but their names are already empty, so they are skipped here.
            if (child->isWidgetType() && !child->objectName().isEmpty())
                byName.insert(child->objectName(), static_cast<QWidget*>(child));
        }
        return byName;
    }
} // namespace

// Takes the text between the first "(" and the next ")": "12 (345)^NAME" gives "345". A line
// without "(" throws the piece index error.
QString patientKeyFrom(const QString& patientLine) { return text::piece(text::piece(patientLine, u'(', 2), u')', 1); }

LoadPlan planLoad(const QString& patientLine)
{
    LoadPlan plan;
    plan.patientKey = patientKeyFrom(patientLine);
    plan.patientLine = patientLine;
    plan.patientLine.replace(u'\t', u'^');
    // Read from the converted line, so tabs and carets separate pieces alike. A line with no
    // second piece throws.
    plan.clientName = text::piece(plan.patientLine, u'^', 2);
    plan.windowCaption = plan.patientLine;
    plan.windowCaption.replace(QLatin1String("^"), QLatin1String("  "));
    return plan;
}

QString shortCaption(const QString& patientLine, const std::function<bool(const QString&)>& fits)
{
    const QString line = QString(patientLine).replace(u'\t', u'^');
    const QStringList pieces = line.split(u'^');
    const QString sep = QStringLiteral("  ");
    // value() gives an empty string for a missing piece where text::piece would throw, so a short
    // line still gets a caption.
    const QString id = pieces.value(0);
    const QString name = pieces.value(1);
    const QString dob = pieces.value(2);
    // "HRN (key)" without its key: the part a clerk reads.
    const qsizetype open = id.indexOf(QLatin1String(" ("));
    // "12 (345)" becomes "12"; an id without " (" stays whole.
    const QString idAlone = open > 0 ? id.left(open) : id;
    const auto joined = [&sep](const QStringList& parts) {
        QStringList shown;
        for (const QString& part : parts)
            if (!part.isEmpty())
                shown << part;
        return shown.join(sep);
    };
    // Ordered from fullest to shortest, as the first one that fits is used. Only the first keeps
    // pieces beyond the third and the gaps of empty ones.
    const QStringList candidates { QString(line).replace(QLatin1String("^"), sep), joined({ id, name, dob }),
        joined({ idAlone, name, dob }), joined({ name, dob }) };
    for (const QString& caption : candidates)
        if (fits(caption))
            return caption;
    // Nothing fitted: the bare name is returned even if it is too wide, or the full caption when
    // there is no name.
    return name.isEmpty() ? candidates.front() : name;
}

void applyPatientData(QWidget* parent, QStringList& mData, QStringList& mMults, const QStringList& answer)
{
    // An empty answer changes nothing: the multiples are kept and the loop below does not run.
    if (!answer.isEmpty())
        mMults.clear();
    const QHash<QString, QWidget*> controls = controlsByName(parent);
    for (int i = 0; i < answer.size(); ++i) {
        const QString value = text::piece(answer.at(i), u'^', 2);
        // Puts the value into the empty piece: "CAP^1^^HELP^D^0" with 5 becomes
        // "CAP^1^5^HELP^D^0". The value was itself cut at carets and holds none, so the piece
        // numbers stay the same.
        if (i < mData.size())
            mData[i].replace(QLatin1String("^^"), QLatin1Char('^') + value + QLatin1Char('^'));
        QWidget* control = controls.value(entryName(i));
        // A label-only field has no entry control, so only its mData line is updated.
        if (control && isEntryControl(control)) {
            // The text may pass through the change handler and turn sky blue; the white that follows wins.
            setEntryText(control, value);
            setBackground(control, kWhite);
        }
    }
}

rpc::ListEntries composeSaveList(QWidget* parent, const QStringList& masterLB, const QStringList& mData,
    const QStringList& mMults, const QString& patientKey)
{
    if (patientKey.contains(u'^'))
        throw FieldError("The patient key contains \"^\"; nothing was saved.");
    const QHash<QString, QWidget*> controls = controlsByName(parent);
    // The list is local, so a throw for any field discards the lines already composed and the
    // caller gets all of them or none.
    rpc::ListEntries entries;
    for (int pos = 0; pos < masterLB.size(); ++pos) {
        const QString& name = masterLB.at(pos);
        QWidget* control = controls.value(name);
        // masterLB names labels too; isChanged() rejects them because they are not entry controls.
        if (!control || !isChanged(control))
            continue;
        const int n = fieldIndex(name);
        if (n < 0 || n >= mData.size())
            throw FieldError(
                QStringLiteral("Field %1 has no field definition; nothing was saved.").arg(name).toStdString());
        const QString caption = text::piece(mData.at(n), u'^', 1);
        const QString value = entryText(control);
        // A caret would shift every piece after it on the server's side.
        if (value.contains(u'^'))
            throw FieldError(QStringLiteral("The value of %1 contains \"^\", which cannot be saved; nothing was saved.")
                                 .arg(caption)
                                 .toStdString());
        const QString fieldRef = text::piece(mData.at(n), u'^', 2);
        if (isBirthDateField(fieldRef, text::piece(mData.at(n), u'^', 5))) {
            if (const std::optional<QString> why = birthDateTimeRefusal(value, fmdate::localToday()))
                throw FieldError((*why + QStringLiteral("; nothing was saved.")).toStdString());
        }
        const QString line = caption + u'^' + fieldRef + u'^' + value + u'^' + patientKey;
        entries.emplace_back(QString::number(pos), line);
    }
    const int r = static_cast<int>(masterLB.size());
    // Field keys end at r - 1 and multiples start at r + 1, so they cannot collide: with four
    // names, fields use 0 to 3 and multiples 5, 6 and so on. Multiples are added even when no
    // field has changed.
    for (int j = 0; j < mMults.size(); ++j)
        entries.emplace_back(QString::number(r + 1 + j), mMults.at(j));
    return entries;
}

QStringList shownValues(ShownPatient::Call call, const QStringList& answer)
{
    QStringList values;
    if (call == ShownPatient::Call::None)
        return values;
    // Patient data answers hold the value in piece 2, as applyPatientData() reads them; otherwise
    // it is piece 3, where a field-definition line has it.
    const int piece = call == ShownPatient::Call::PatientData ? 2 : 3;
    values.reserve(answer.size());
    for (const QString& line : answer)
        values.append(text::piece(line, u'^', piece));
    return values;
}

QStringList changedMeanwhile(QWidget* parent, const QStringList& masterLB, const QStringList& mData,
    const QStringList& before, const QStringList& now)
{
    const QHash<QString, QWidget*> controls = controlsByName(parent);
    // With different sizes the lines cannot be paired by field number, so every changed field is
    // reported.
    const bool comparable = before.size() == now.size();
    QStringList changed;
    for (const QString& name : masterLB) {
        QWidget* control = controls.value(name);
        if (!control || !isChanged(control))
            continue;
        const int n = fieldIndex(name);
        // A field is passed over only when both answers hold the same value for it; one without a
        // line to compare is reported. Equal sizes make the index valid for now as well.
        if (comparable && n >= 0 && n < before.size() && before.at(n) == now.at(n))
            continue;
        // Falls back to the control name where composeSaveList() would throw, so the field is
        // still listed.
        changed.append(n >= 0 && n < mData.size() ? text::piece(mData.at(n), u'^', 1) : name);
    }
    return changed;
}

QString answerText(const QStringList& answer)
{
    QString text;
    // Each line gets its own line end, so an answer of one empty line ("\n") differs from an empty
    // answer ("").
    for (const QString& line : answer)
        text += line + QLatin1Char('\n');
    return text;
}

} // namespace fields
