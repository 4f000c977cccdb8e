// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/config.h"

#include "server/database.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <thread>

namespace server {

std::int64_t systemSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int defaultThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 2u, 8u));
}

int defaultHashConcurrency()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 2u, 4u));
}

bool configureSqliteForServer()
{
    const bool memstatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    const bool threading = sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK;
    return memstatus && threading;
}

std::optional<std::string> readSetting(Database& db, const std::string& name)
{
    SQLite::Statement query(db.db(), "SELECT value FROM settings WHERE name = ?");
    query.bind(1, name);
    if (!query.executeStep())
        return std::nullopt;
    return query.getColumn(0).getString();
}

void writeSetting(Database& db, const std::string& name, const std::string& value)
{
    SQLite::Statement query(db.db(), "INSERT OR REPLACE INTO settings (name, value) VALUES (?, ?)");
    query.bind(1, name);
    query.bind(2, value);
    query.exec();
}

namespace {

    std::optional<std::int64_t> positiveNumber(const std::optional<std::string>& text)
    {
        if (!text)
            return std::nullopt;
        std::int64_t value = 0;
        const char* begin = text->data();
        const char* end = begin + text->size();
        auto [ptr, ec] = std::from_chars(begin, end, value);
        if (ec != std::errc() || ptr != end || value <= 0)
            return std::nullopt;
        return value;
    }

} // namespace

SiteSettings loadSiteSettings(Database& db, const Config& config)
{
    SiteSettings site;
    if (auto intro = readSetting(db, "intro"))
        site.intro = *intro;
    if (auto station = readSetting(db, "station"); station && !station->empty())
        site.station = *station;
    if (auto name = readSetting(db, "site_name"); name && !name->empty())
        site.siteName = *name;
    if (auto domain = readSetting(db, "domain"); domain && !domain->empty())
        site.domain = *domain;
    if (auto seconds = positiveNumber(readSetting(db, "broker_timeout")))
        site.brokerTimeout = std::chrono::seconds(*seconds);
    if (auto attempts = positiveNumber(readSetting(db, "lockout_attempts")))
        site.lockoutAttempts = static_cast<int>(*attempts);
    if (auto minutes = positiveNumber(readSetting(db, "lockout_minutes")))
        site.lockoutSeconds = *minutes * 60;
    if (auto attempts = positiveNumber(readSetting(db, "lockout_address_attempts")))
        site.lockoutAddressAttempts = static_cast<int>(std::min<std::int64_t>(*attempts, 1000000));
    if (auto seconds = positiveNumber(readSetting(db, "slowdown_max_seconds")))
        site.slowDownMax = std::chrono::seconds(std::min<std::int64_t>(*seconds, 3600));
    if (auto days = readSetting(db, "verify_days"); days && *days == "0")
        site.verifyDays = 0;
    else if (auto positive = positiveNumber(days))
        site.verifyDays = static_cast<int>(std::min<std::int64_t>(*positive, 100000));

    if (config.brokerTimeout)
        site.brokerTimeout = *config.brokerTimeout;
    if (config.lockoutAttempts)
        site.lockoutAttempts = *config.lockoutAttempts;
    if (config.lockoutSeconds)
        site.lockoutSeconds = *config.lockoutSeconds;
    if (config.lockoutAddressAttempts)
        site.lockoutAddressAttempts = *config.lockoutAddressAttempts;
    if (config.slowDownMax)
        site.slowDownMax = *config.slowDownMax;
    if (config.verifyDays)
        site.verifyDays = *config.verifyDays;
    return site;
}

} // namespace server
