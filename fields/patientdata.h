// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "rpc/regrpc.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Moving one patient's data between the server lines and the built fields: the load and the save list.
namespace fields {

/// What a load takes from the patient line before it calls the server.
struct LoadPlan {
    QString patientKey; // text after the first "(" up to the next ")" or "("; empty for an empty line
    QString patientLine; // every TAB turned into "^"
    QString clientName; // piece 2 of patientLine at "^" (the CLIENT column)
    QString windowCaption; // patientLine with every "^" shown as two spaces
};

/// Plans a load from the line the selection dialog left, whichever separator it uses (TAB or "^"). Throws the
/// piece index error for a non-empty line without "(" or without a second "^" piece; nothing is planned then.
LoadPlan planLoad(const QString& patientLine);

/// The window caption for a patient line ("^"-separated: ID/HRN (key), name, date of birth, phone), short enough
/// for `fits`: the whole caption (planLoad's windowCaption) when it fits, else without the phone, then without
/// the key, then the name and date of birth, then the name alone. The name is never cut; the title bar may cut
/// the last form when even the name alone does not fit.
QString shortCaption(const QString& patientLine, const std::function<bool(const QString&)>& fits);

/// The patient key alone (the text between the first "(" and the next ")"); throws as planLoad does.
QString patientKeyFrom(const QString& patientLine);

/// Applies the "QZ REG GPD" answer: when it has lines, mMults is emptied; line i's value (piece 2) replaces
/// every "^^" of mData line i by "^" value "^", and the entry control "elbl" + i (on parent) gets the value and
/// is painted white. Extra answer lines change nothing. Throws the piece index error at a non-empty line
/// without "^"; the lines before it stay applied.
void applyPatientData(QWidget* parent, QStringList& mData, QStringList& mMults, const QStringList& answer);

/// The "QZ REG SAVE" list: for every changed (sky-blue) entry control named in masterLB, the line
/// caption ^ field reference ^ text ^ patientKey under its masterLB position; then the lines of mMults from
/// subscript R + 1 (R = masterLB's size). Throws FieldError, and nothing is to be sent, when a changed text
/// holds "^" (it would shift the pieces), a changed date of birth carries a time of day, or an entry control has
/// no definition line.
rpc::ListEntries composeSaveList(QWidget* parent, const QStringList& masterLB, const QStringList& mData,
    const QStringList& mMults, const QString& patientKey);

/// What a load showed of the patient the window holds, so that a save on another server session (the broker
/// connected again since) can make the same load there and see whether anyone changed the patient meanwhile.
struct ShownPatient {
    enum class Call { None, Form, PatientData, AdHoc }; // "QZ REG NEW PT" with a key, "QZ REG GPD", "QZ REG AHF"
    Call call = Call::None;
    QString formName;
    QString patientKey;
    QString patientName; // PatientData: the name sent with the key
    QStringList fieldListLines; // AdHoc: the field-list lines asked for
    QStringList values; // the value shown for each field-definition line, by its index
    quint64 session = 0; // the broker's session that made the load
};

/// The value shown for each field line of a load's answer: piece 2 of a "QZ REG GPD" line, piece 3 of a
/// field-definition line (Form, AdHoc). Empty for None.
QStringList shownValues(ShownPatient::Call call, const QStringList& answer);

/// The captions of the changed (sky-blue) entry controls named in masterLB whose value in `now` is not the one in
/// `before` (both by field line index, as shownValues gives them). When the two loads do not have the same number
/// of fields, every changed field is named: none of them can be compared.
QStringList changedMeanwhile(QWidget* parent, const QStringList& masterLB, const QStringList& mData,
    const QStringList& before, const QStringList& now);

/// The save answer as one text for the message box: each line followed by a line break.
QString answerText(const QStringList& answer);

} // namespace fields
