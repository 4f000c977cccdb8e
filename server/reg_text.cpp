// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/reg_text.h"

#include <cctype>

namespace server {

std::vector<std::string> splitPieces(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string pieceOf(const std::string& text, char delimiter, std::size_t n)
{
    std::vector<std::string> pieces = splitPieces(text, delimiter);
    return n >= 1 && n <= pieces.size() ? pieces[n - 1] : std::string();
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string digitsOf(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)) != 0)
            digits += c;
    return digits;
}

std::string phoneKey(const std::string& text)
{
    std::string digits = digitsOf(text.substr(0, text.find_first_of("xX")));
    if (digits.size() == 11 && digits[0] == '1')
        digits.erase(0, 1);
    return digits;
}

std::string lineSafe(const std::string& text)
{
    std::string safe = text;
    for (char& c : safe) {
        if (c == '^' || static_cast<unsigned char>(c) < 0x20)
            c = ' ';
        else if (c == '"')
            c = '\'';
    }
    return safe;
}

std::string formatSsn(const std::string& digits)
{
    if (digits.size() != 9)
        return digits;
    return digits.substr(0, 3) + "-" + digits.substr(3, 2) + "-" + digits.substr(5);
}

std::string formatHrn(std::int64_t id)
{
    char hrn[32];
    std::snprintf(hrn, sizeof hrn, "Z%07lld", static_cast<long long>(id));
    return hrn;
}

std::string formatPhone(const std::string& digits)
{
    if (digits.size() != 10)
        return digits;
    return digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6);
}

} // namespace server
