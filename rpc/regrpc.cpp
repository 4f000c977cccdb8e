// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "rpc/regrpc.h"

#include "broker/trpcbroker.h"

namespace rpc {

namespace {
    const QString kCaret = QStringLiteral("^");

    // Every call starts from empty parameters and results, so nothing of the previous call travels along.
    void prepare(TRPCBroker& broker, const char* procedure)
    {
        broker.setClearParameters(true);
        broker.setClearResults(true);
        broker.RemoteProcedure = QString::fromLatin1(procedure);
    }

    void literal(TRPCBroker& broker, int index, const QString& value)
    {
        TParamRecord& param = broker.Param[index];
        param.PType = TParamType::literal;
        param.Value = value;
    }

    TParamRecord& list(TRPCBroker& broker, int index)
    {
        TParamRecord& param = broker.Param[index];
        param.PType = TParamType::list;
        param.Value.clear();
        param.Mult.clear();
        return param;
    }

    // Lines under the decimal subscripts first, first + 1, ...
    void addLines(TParamRecord& param, const QStringList& lines, int first)
    {
        for (qsizetype i = 0; i < lines.size(); ++i)
            param.Mult[QString::number(first + i)] = lines.at(i);
    }

    QStringList call(TRPCBroker& broker)
    {
        broker.Call();
        return broker.Results;
    }
} // namespace

QStringList regMain(TRPCBroker& broker)
{
    prepare(broker, "QZ REG MAIN");
    return call(broker);
}

QStringList newPt(TRPCBroker& broker, const QString& patientKey, const QString& formName)
{
    prepare(broker, "QZ REG NEW PT");
    literal(broker, 0, patientKey + kCaret + formName);
    return call(broker);
}

QStringList newPt(TRPCBroker& broker, const QString& formName)
{
    prepare(broker, "QZ REG NEW PT");
    literal(broker, 0, formName);
    return call(broker);
}

QStringList getPatientData(
    TRPCBroker& broker, const QString& formName, const QString& patientKey, const QString& patientName)
{
    prepare(broker, "QZ REG GPD");
    // The key rides in the middle piece, so a name shared by two patients cannot fetch the wrong one.
    literal(broker, 0, formName + kCaret + patientKey + kCaret + patientName);
    return call(broker);
}

QStringList save(TRPCBroker& broker, const ListEntries& saveList)
{
    prepare(broker, "QZ REG SAVE");
    TParamRecord& param = list(broker, 0);
    for (const auto& [subscript, value] : saveList)
        param.Mult[subscript] = value;
    return call(broker);
}

QStringList zip(TRPCBroker& broker, const QString& postalCode)
{
    prepare(broker, "QZ REG ZIP");
    literal(broker, 0, postalCode);
    return call(broker);
}

QStringList findPatients(TRPCBroker& broker, const QString& searchString)
{
    prepare(broker, "QZ REG ALIST");
    literal(broker, 0, QString());
    literal(broker, 1, searchString);
    return call(broker);
}

QStringList findPatientsByLetter(TRPCBroker& broker, const QString& letter)
{
    prepare(broker, "QZ REG ALIST");
    literal(broker, 0, letter);
    literal(broker, 1, QString());
    literal(broker, 2, QString());
    return call(broker);
}

QStringList pointerFile(TRPCBroker& broker, const QString& typeDescriptor)
{
    prepare(broker, "QZ REG PF");
    literal(broker, 0, typeDescriptor);
    return call(broker);
}

QStringList multipleFields(
    TRPCBroker& broker, const QString& fieldRef, const QString& patientKey, const QString& formName)
{
    prepare(broker, "QZ REG MF");
    literal(broker, 0, fieldRef + kCaret + patientKey + kCaret + formName);
    return call(broker);
}

QStringList multipleEntries(
    TRPCBroker& broker, const QString& caption, const QString& fieldRef, const QString& patientKey)
{
    prepare(broker, "QZ REG GPDM");
    literal(broker, 0, caption + kCaret + fieldRef + kCaret + patientKey);
    return call(broker);
}

QStringList insuranceLists(TRPCBroker& broker)
{
    prepare(broker, "QZ REG MISC");
    literal(broker, 0, QStringLiteral("36;355.1;355.2;5^INS"));
    return call(broker);
}

QStringList groupList(TRPCBroker& broker)
{
    prepare(broker, "QZ REG GRP LIST");
    return call(broker);
}

QStringList fieldsByGroup(TRPCBroker& broker, const QString& group)
{
    prepare(broker, "QZ REG FLD BY GRP");
    literal(broker, 0, group);
    return call(broker);
}

QStringList adHocFields(TRPCBroker& broker, const QString& patientKey, const QStringList& fieldListLines)
{
    prepare(broker, "QZ REG AHF");
    TParamRecord& param = list(broker, 0);
    param.Mult[QStringLiteral("0")] = patientKey;
    addLines(param, fieldListLines, 1);
    return call(broker);
}

QStringList managerUsers(TRPCBroker& broker)
{
    prepare(broker, "QZ REG MU");
    return call(broker);
}

QStringList templateList(TRPCBroker& broker, const QString& user)
{
    prepare(broker, "QZ REG TM");
    TParamRecord& param = list(broker, 0);
    param.Mult[QStringLiteral("0")] = kCaret + user + QStringLiteral("^LIST");
    return call(broker);
}

QStringList templateSave(TRPCBroker& broker, const QString& header, const QStringList& fieldListLines)
{
    prepare(broker, "QZ REG TM");
    TParamRecord& param = list(broker, 0);
    param.Mult[QStringLiteral("0")] = header;
    addLines(param, fieldListLines, 1);
    return call(broker);
}

QStringList templateFiles(TRPCBroker& broker)
{
    prepare(broker, "QZ REG TFILE");
    return call(broker);
}

QStringList userList(TRPCBroker& broker)
{
    prepare(broker, "QZ REG UL");
    return call(broker);
}

QStringList saveManagers(TRPCBroker& broker, const QStringList& managers)
{
    prepare(broker, "QZ REG MANUL");
    addLines(list(broker, 0), managers, 0);
    return call(broker);
}

} // namespace rpc
