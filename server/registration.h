// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "xwb/message.h"

namespace server {

class Database;

struct UserInfo {
    std::int64_t duz = 0;
    std::string name;
    int managerLevel = 0;
    std::string defaultForm;
};

/// What this session was last shown of one patient: the stored value of each single-valued field, so a save
/// can tell a value changed by someone else since from one the clerk saw.
struct LoadedValues {
    std::int64_t patient = 0; // 0: nothing loaded
    std::map<std::string, std::string> stored; // field reference -> stored value as it was shown
};

/// Per-connection registration state: last field list served (NEW PT / AHF), last patient, what was loaded.
struct RegSession {
    std::vector<std::string> lastFieldList; // field references (".01", ".3121") in line order
    std::int64_t lastPatient = 0; // the patient of the form shown; 0 for none
    LoadedValues loaded;
    std::string address; // the client's, for the security audit
};

struct ProcResult {
    enum class Kind { Array, Value, Refused } kind = Kind::Array;
    std::vector<std::string> lines; // Array
    std::string value; // Value
    std::string refusal; // Refused: text for the security segment
};

/// True for every "QZ REG ..." name this server knows.
bool isRegistrationProcedure(const std::string& name);
/// True for the manager-only ones (QZ REG GRP LIST, FLD BY GRP, AHF, MU, TM, TFILE, UL, MANUL).
bool isManagerOnly(const std::string& name);
/// True for the ones that write (SAVE, TM, MANUL): the server runs them on its single writer.
bool isWriteProcedure(const std::string& name);
/// Logs `detail` of a fault in `name` under a new id and returns the plain refusal a client is given.
std::string faultRefusal(const std::string& name, const std::string& detail);
/// Runs one QZ REG procedure. Parameter values are already decoded bytes (literals in .value, lists in .mult
/// with the subscripts as sent). Never throws for bad input: a bad request is ProcResult::Refused or an
/// answer line; SQLite errors are logged and turned into a plain Refused that names the log entry.
ProcResult runRegistration(Database& db, const UserInfo& user, RegSession& session, const std::string& name,
    const std::vector<xwb::Param>& params);

} // namespace server
