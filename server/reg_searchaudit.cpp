// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// "QZ REG ALIST" as the audit sees it: who searched for what, and which patients the answer showed.
#include "server/reg_audit.h"
#include "server/reg_commit.h"
#include "server/reg_patients.h"
#include "server/reg_procs.h"
#include "server/reg_text.h"

#include <cctype>

namespace server {

std::string maskedSearchText(const std::string& text)
{
    // A run of digits, blanks and dashes holding nine digits reads as an SSN: only its last four are kept,
    // which is what a clerk's screen shows of one.
    std::string masked;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto isPart = [&](std::size_t at) {
            const char c = text[at];
            return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' || c == ' ';
        };
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            masked += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isPart(end))
            ++end;
        // Blanks and dashes after the last digit belong to what follows.
        while (end > i && !std::isdigit(static_cast<unsigned char>(text[end - 1])))
            --end;
        const std::string run = text.substr(i, end - i);
        const std::string digits = digitsOf(run);
        masked += digits.size() == 9 ? "***-**-" + digits.substr(5) : run;
        i = end;
    }
    return masked;
}

std::string searchDescription(const std::vector<xwb::Param>& params)
{
    const auto shown = [](const std::string& text, bool mask) {
        std::string clean;
        for (char c : mask ? maskedSearchText(trim(text)) : trim(text))
            clean += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
        constexpr std::size_t kLongest = 60;
        if (clean.size() > kLongest)
            clean = clean.substr(0, kLongest) + "...";
        return "\"" + clean + "\"";
    };
    const std::string letter = trim(literalParam(params, 0));
    if (!letter.empty())
        return "letter " + shown(letter, true);
    const std::string search = literalParam(params, 1);
    const std::size_t colon = search.find(':');
    const std::string mode = colon == std::string::npos ? std::string() : trim(search.substr(0, colon));
    const std::string rest = colon == std::string::npos ? std::string() : search.substr(colon + 1);
    if (mode == "5")
        return "prior patient";
    const char* const kModes[] = { "ID/HRN", "name", "date of birth", "phone" };
    if (mode.size() == 1 && mode[0] >= '1' && mode[0] <= '4') {
        const auto n = static_cast<std::size_t>(mode[0] - '0');
        return std::string(kModes[n - 1]) + " " + shown(pieceOf(rest, '^', n), n != 4);
    }
    return "search " + shown(search, true);
}

ProcResult regAuditedSearch(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params)
{
    ProcResult result = regPatientSearch(database, user, session, params);
    if (result.kind != ProcResult::Kind::Array)
        return result;
    std::vector<std::int64_t> found;
    if (result.lines.size() <= kListedFinds)
        for (const std::string& line : result.lines)
            if (const std::int64_t key = parsePatientKey(pieceOf(pieceOf(line, '(', 2), ')', 1)); key > 0)
                found.push_back(key);
    // Nobody waits on this write: a search must not wait for the disk.
    postWrite(database,
        [duz = user.duz, what = searchDescription(params), count = static_cast<std::int64_t>(result.lines.size()),
            found = std::move(found)](Database& writer) {
            auditSearch(writer, duz, what, count, found);
            return true;
        });
    return result;
}

} // namespace server
