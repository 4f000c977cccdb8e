// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/registration.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// No lost update: a save may change only values that are still what this session was shown.
namespace server {

struct FieldDef;
struct PatientRow;

/// Remembers the stored value of every single-valued field of `fields` (nullptr entries skipped) as the
/// session now shows it for `patient`, replacing what was remembered before. Throws SQLite::Exception.
void rememberLoaded(
    Database& db, RegSession& session, const PatientRow& patient, const std::vector<const FieldDef*>& fields);
/// A form without a patient: nothing is remembered.
void forgetLoaded(RegSession& session);

/// The reason to refuse changing single-valued `field` of `patient`, whose stored value is now `current`: the
/// session was shown another value (names who changed it when), or was never shown this field of this patient.
/// nullopt when the session saw `current`. Throws SQLite::Exception.
std::optional<std::string> lostUpdate(
    Database& db, const RegSession& session, std::int64_t patient, const FieldDef& field, const std::string& current);

/// After a save of `patient` was committed: the values it wrote are what the session has now seen; a patient
/// the save `created` replaces what was remembered.
void noteSaved(
    RegSession& session, std::int64_t patient, const std::map<std::string, std::string>& written, bool created);

/// A UTC audit time stamp ("2026-12-20T08:40:12Z") as a clerk reads it, in the server's local time:
/// "DEC 20,2026@09:40". Other texts are given back unchanged.
std::string localWhen(const std::string& utc);

} // namespace server
