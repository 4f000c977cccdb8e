// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class TRPCBroker;

// One function per registration remote procedure. Each empties the broker's parameters and results, composes
// exactly the parameters the procedure takes, calls, and returns the result lines. All throw EBrokerError.
namespace rpc {

/// Entries of a list parameter in wire order: subscript -> value.
using ListEntries = std::vector<std::pair<QString, QString>>;

QStringList regMain(TRPCBroker& broker); // "QZ REG MAIN"
QStringList newPt(
    TRPCBroker& broker, const QString& patientKey, const QString& formName); // "QZ REG NEW PT": key ^ form
QStringList newPt(TRPCBroker& broker, const QString& formName); // "QZ REG NEW PT": the form name alone
QStringList getPatientData(TRPCBroker& broker, const QString& formName, const QString& patientKey,
    const QString& patientName); // "QZ REG GPD": form ^ key ^ name
QStringList save(TRPCBroker& broker, const ListEntries& saveList); // "QZ REG SAVE"
QStringList zip(TRPCBroker& broker, const QString& postalCode); // "QZ REG ZIP"
QStringList findPatients(TRPCBroker& broker, const QString& searchString); // "QZ REG ALIST": "", search
QStringList findPatientsByLetter(TRPCBroker& broker, const QString& letter); // "QZ REG ALIST": letter, "", ""
QStringList pointerFile(TRPCBroker& broker, const QString& typeDescriptor); // "QZ REG PF"
QStringList multipleFields(TRPCBroker& broker, const QString& fieldRef, const QString& patientKey,
    const QString& formName); // "QZ REG MF"
QStringList multipleEntries(TRPCBroker& broker, const QString& caption, const QString& fieldRef,
    const QString& patientKey); // "QZ REG GPDM"
QStringList insuranceLists(TRPCBroker& broker); // "QZ REG MISC" with "36;355.1;355.2;5^INS"
QStringList groupList(TRPCBroker& broker); // "QZ REG GRP LIST"
QStringList fieldsByGroup(TRPCBroker& broker, const QString& group); // "QZ REG FLD BY GRP"
QStringList adHocFields(TRPCBroker& broker, const QString& patientKey,
    const QStringList& fieldListLines); // "QZ REG AHF": "0" key, then lines from "1"
QStringList managerUsers(TRPCBroker& broker); // "QZ REG MU"
QStringList templateList(TRPCBroker& broker, const QString& user); // "QZ REG TM": "0" = "^" user "^LIST"
QStringList templateSave(TRPCBroker& broker, const QString& header,
    const QStringList& fieldListLines); // "QZ REG TM": "0" header, then lines
QStringList templateFiles(TRPCBroker& broker); // "QZ REG TFILE"
QStringList userList(TRPCBroker& broker); // "QZ REG UL"
QStringList saveManagers(TRPCBroker& broker, const QStringList& managers); // "QZ REG MANUL": from "0"

} // namespace rpc
