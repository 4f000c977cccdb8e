// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/reg_loaded.h"

#include "server/reg_audit.h"
#include "server/reg_dictionary.h"
#include "server/reg_patients.h"
#include "server/reg_values.h"

#include <cstdio>
#include <ctime>

namespace server {

namespace {

    // Multiples and the insurance field take new entries, never a replaced value: nothing to lose there.
    bool singleValued(const FieldDef& field)
    {
        return field.topLevel() && field.kind != FieldKind::Multiple && field.number != kFieldInsurance;
    }

    std::time_t fromUtc(std::tm& parts)
    {
#ifdef _WIN32
        return _mkgmtime(&parts);
#else
        return timegm(&parts);
#endif
    }

} // namespace

void rememberLoaded(
    Database& db, RegSession& session, const PatientRow& patient, const std::vector<const FieldDef*>& fields)
{
    LoadedValues loaded;
    loaded.patient = patient.id;
    for (const FieldDef* field : fields)
        if (field != nullptr && singleValued(*field))
            loaded.stored[field->ref()] = storedFieldValue(db, patient, *field);
    session.loaded = std::move(loaded);
}

void forgetLoaded(RegSession& session) { session.loaded = LoadedValues {}; }

std::optional<std::string> lostUpdate(
    Database& db, const RegSession& session, std::int64_t patient, const FieldDef& field, const std::string& current)
{
    if (patient <= 0 || !singleValued(field))
        return std::nullopt;
    // A save with nothing to compare against (no load in this session, another patient loaded, a form without
    // the field) would write over whatever another clerk put there since.
    const bool shown = session.loaded.patient == patient;
    auto seen = shown ? session.loaded.stored.find(field.ref()) : session.loaded.stored.end();
    if (seen == session.loaded.stored.end())
        return field.name + " was not loaded for this patient in this session";
    if (seen->second == current)
        return std::nullopt;
    const LastChange change = lastChange(db, patient, field.ref());
    std::string reason = field.name + " was changed";
    if (!change.user.empty())
        reason += " by " + change.user;
    if (!change.at.empty())
        reason += " at " + localWhen(change.at);
    return reason + " after you loaded the patient";
}

void noteSaved(
    RegSession& session, std::int64_t patient, const std::map<std::string, std::string>& written, bool created)
{
    // The clerk who registered a patient has seen what the registration wrote, and nothing else of it.
    if (created)
        session.loaded = LoadedValues { patient, {} };
    if (session.loaded.patient != patient)
        return;
    for (const auto& [ref, stored] : written)
        session.loaded.stored[ref] = stored;
}

std::string localWhen(const std::string& utc)
{
    std::tm parts {};
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute, &second) != 6)
        return utc;
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const std::time_t when = fromUtc(parts);
    std::tm local {};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
        local.tm_hour, local.tm_min);
    return externalDate(text);
}

} // namespace server
