// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/registration.h"

#include "server/database.h"
#include "server/log.h"
#include "server/reg_dictionary.h"
#include "server/reg_procs.h"
#include "server/reg_templates.h"
#include "server/reg_text.h"

#include <spdlog/spdlog.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <exception>

namespace server {

namespace {

    using Handler = ProcResult (*)(Database&, const UserInfo&, RegSession&, const std::vector<xwb::Param>&);

    // One row per procedure, its fields in the order a row reads; the padding costs a few hundred bytes.
    struct Procedure { // NOLINT(clang-analyzer-optin.performance.Padding)
        const char* name;
        bool managerOnly;
        Handler handler; // nullptr: known, but this server does not answer it yet
        bool writes = false; // runs on the writer, inside its group commit
    };

    // Every procedure the client calls.
    const Procedure kProcedures[] = {
        { "QZ REG MAIN", false, regMain },
        { "QZ REG NEW PT", false, regNewPatient },
        { "QZ REG GPD", false, regGetPatientData },
        { "QZ REG SAVE", false, regSave, true },
        { "QZ REG ZIP", false, regZip },
        { "QZ REG ALIST", false, regAuditedSearch },
        { "QZ REG PF", false, regPointerFile },
        { "QZ REG MF", false, regMultipleFields },
        { "QZ REG GPDM", false, regMultipleEntries },
        { "QZ REG MISC", false, regInsuranceLists },
        { "QZ REG GRP LIST", true, regGroupList },
        { "QZ REG FLD BY GRP", true, regFieldsByGroup },
        { "QZ REG AHF", true, regAdHocForm },
        { "QZ REG MU", true, regTemplateUsers },
        { "QZ REG TM", true, regTemplate, true },
        { "QZ REG TFILE", true, regTemplatesOffered },
        { "QZ REG UL", true, regAllUsers },
        { "QZ REG MANUL", true, regManagers, true },
    };

    const Procedure* findProcedure(const std::string& name)
    {
        for (const Procedure& procedure : kProcedures)
            if (name == procedure.name)
                return &procedure;
        return nullptr;
    }

} // namespace

std::string literalParam(const std::vector<xwb::Param>& params, std::size_t index)
{
    return index < params.size() ? params[index].value : std::string();
}

ProcResult arrayResult(std::vector<std::string> lines)
{
    ProcResult result;
    result.kind = ProcResult::Kind::Array;
    result.lines = std::move(lines);
    return result;
}

ProcResult refusedResult(std::string text)
{
    ProcResult result;
    result.kind = ProcResult::Kind::Refused;
    result.refusal = std::move(text);
    return result;
}

std::string fieldDefinitionLine(const Dictionary& dictionary, const FieldDef& field, const std::string& value)
{
    return lineSafe(field.name) + "^" + field.ref() + "^" + lineSafe(value) + "^" + lineSafe(field.help) + "^"
        + typeDescriptor(field) + "^" + std::to_string(multipleCount(dictionary, field));
}

std::string faultRefusal(const std::string& name, const std::string& detail)
{
    const std::string id = log::newFaultId();
    spdlog::error("{} failed ({}): {}", log::printable(name), id, log::printable(detail));
    return name + " could not be completed because of a fault on the server (" + id
        + "); the details are in the server's log.";
}

bool isRegistrationProcedure(const std::string& name) { return findProcedure(name) != nullptr; }

bool isWriteProcedure(const std::string& name)
{
    const Procedure* procedure = findProcedure(name);
    return procedure != nullptr && procedure->writes;
}

bool isManagerOnly(const std::string& name)
{
    const Procedure* procedure = findProcedure(name);
    return procedure != nullptr && procedure->managerOnly;
}

ProcResult runRegistration(Database& db, const UserInfo& user, RegSession& session, const std::string& name,
    const std::vector<xwb::Param>& params)
{
    const Procedure* procedure = findProcedure(name);
    if (procedure == nullptr)
        return refusedResult("Remote procedure " + name + " is not known to this server");
    if (procedure->handler == nullptr)
        return refusedResult(name + " is not available on this server yet");
    try {
        // Rights as the store holds them now: a manager's change reaches live sessions at their next call.
        const UserInfo current = withCurrentRights(db, user);
        if (procedure->managerOnly && current.managerLevel < 1)
            return refusedResult("User " + user.name + " does not hold the manager level that " + name + " requires.");
        return procedure->handler(db, current, session, params);
    } catch (const std::exception& error) {
        // The detail (SQL, file names, constraint names) is for the log; the clerk gets the id to quote.
        return refusedResult(faultRefusal(name, error.what()));
    }
}

} // namespace server
