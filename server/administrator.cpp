// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/administrator.h"

#include <cctype>

namespace server {

std::string vistaName(const std::string& typed)
{
    std::string name;
    for (char c : typed)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string administratorName(const AdminIdentity& id, std::string& problem)
{
    std::string by = id.by;
    const auto first = by.find_first_not_of(' ');
    by = first == std::string::npos ? std::string() : by.substr(first, by.find_last_not_of(' ') - first + 1);
    if (!by.empty()) {
        problem.clear();
        if (by.size() > 64)
            problem = "--by takes a name of at most 64 characters";
        for (unsigned char c : by)
            if (c < 0x20 || c == 0x7f)
                problem = "--by takes a name without control characters";
        return problem.empty() ? by : std::string();
    }
    if (!id.sudoUser.empty())
        return id.sudoUser;
    if (!id.loginName.empty())
        return id.loginName;
    // Accounts below 1000 other than root are the system's (zelregd itself among them): no person is
    // behind them, so the audit would name nobody.
    if (id.effectiveName.empty() || (id.effectiveUid > 0 && id.effectiveUid < 1000)) {
        problem = "cannot tell who is running this command (it runs as "
            + (id.effectiveName.empty() ? std::string("an unknown user") : id.effectiveName)
            + " and no login user is known); name yourself for the audit with --by NAME";
        return {};
    }
    return id.effectiveName;
}

} // namespace server
