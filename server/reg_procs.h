// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/registration.h"

#include <string>
#include <vector>

// The registration procedures, one function each; runRegistration dispatches to them and turns a
// database fault into a refusal.
namespace server {

struct Dictionary;
struct FieldDef;

/// Literal parameter `index`, or "" when the call has fewer parameters.
std::string literalParam(const std::vector<xwb::Param>& params, std::size_t index);
ProcResult arrayResult(std::vector<std::string> lines);
ProcResult refusedResult(std::string text);

/// One field-definition line: caption^field reference^value^help^descriptor^multiple count.
std::string fieldDefinitionLine(const Dictionary& dictionary, const FieldDef& field, const std::string& value);

ProcResult regMain(Database& db, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regNewPatient(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regGetPatientData(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regSave(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regZip(Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regPatientSearch(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
/// regPatientSearch, and the search recorded in the audit.
ProcResult regAuditedSearch(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
/// What a patient search looked for, as the audit keeps it ("name \"SMITH,J\"", "letter \"S\"",
/// "prior patient"): the mode and the text typed, SSNs cut to their last four.
std::string searchDescription(const std::vector<xwb::Param>& params);
ProcResult regPointerFile(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regMultipleFields(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regMultipleEntries(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regGroupList(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regFieldsByGroup(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regAdHocForm(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regTemplateUsers(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regAllUsers(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regTemplatesOffered(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regTemplate(
    Database& database, const UserInfo& caller, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regManagers(
    Database& database, const UserInfo& caller, RegSession& session, const std::vector<xwb::Param>& params);
ProcResult regInsuranceLists(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params);

} // namespace server
