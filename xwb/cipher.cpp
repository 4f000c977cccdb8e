// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "xwb/cipher.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace xwb {

namespace {

    constexpr unsigned char kFirst = 32;
    constexpr unsigned char kLast = 126;
    constexpr char kExcluded = '^';

    // Row numbers travel as chr(row + 31).
    constexpr int kRowOffset = 31;

    bool validRow(int row) { return row >= 1 && row <= Cipher::kRows; }

    std::string checkRow(std::string_view row)
    {
        if (row.size() != static_cast<std::size_t>(Cipher::kRowLength))
            return "has " + std::to_string(row.size()) + " bytes, not " + std::to_string(Cipher::kRowLength);
        bool seen[256] = {};
        for (char c : row) {
            const auto u = static_cast<unsigned char>(c);
            if (u < kFirst || u > kLast || c == kExcluded)
                return "holds byte " + std::to_string(u) + ", which is not a printable character other than '^'";
            if (seen[u])
                return "holds '" + std::string(1, c) + "' twice";
            seen[u] = true;
        }
        return {};
    }

    // Maps every byte through two rows: the character at position k of `from` becomes position k of `to`.
    std::string translate(std::string_view text, const std::string& from, const std::string& to)
    {
        char map[256];
        for (int b = 0; b < 256; ++b)
            map[b] = static_cast<char>(b);
        for (std::size_t k = 0; k < from.size(); ++k)
            map[static_cast<unsigned char>(from[k])] = to[k];
        std::string out;
        out.reserve(text.size());
        for (char c : text)
            out.push_back(map[static_cast<unsigned char>(c)]);
        return out;
    }

} // namespace

Result<Cipher> Cipher::fromText(std::string_view text)
{
    Cipher cipher;
    std::size_t pos = 0;
    for (int r = 0; r < kRows; ++r) {
        if (pos >= text.size())
            return Result<Cipher>::fail("table has " + std::to_string(r) + " rows, not " + std::to_string(kRows));
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        // A checkout with Windows line ends must still load; CR is never a table character.
        if (end > pos && text[end - 1] == '\r')
            --end;
        const std::string_view row = text.substr(pos, end - pos);
        if (std::string why = checkRow(row); !why.empty())
            return Result<Cipher>::fail("row " + std::to_string(r + 1) + " " + why);
        cipher.mRows[static_cast<std::size_t>(r)] = std::string(row);
        pos = next;
    }
    if (pos != text.size())
        return Result<Cipher>::fail("table has more than " + std::to_string(kRows) + " rows");
    return Result<Cipher>::ok(std::move(cipher));
}

Result<Cipher> Cipher::fromFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Result<Cipher>::fail("cannot open cipher table " + path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return Result<Cipher>::fail("cannot read cipher table " + path);
    Result<Cipher> cipher = fromText(text.str());
    if (!cipher)
        return Result<Cipher>::fail(path + ": " + cipher.error());
    return cipher;
}

std::string Cipher::text() const
{
    std::string out;
    out.reserve(static_cast<std::size_t>(kRows) * (kRowLength + 1));
    for (const std::string& row : mRows) {
        out.append(row);
        out.push_back('\n');
    }
    return out;
}

std::string Cipher::encrypt(std::string_view plain, int identifier, int associator) const
{
    if (!validRow(identifier) || !validRow(associator) || identifier == associator)
        throw std::invalid_argument("cipher rows must be two different numbers from 1 to 20");
    std::string out;
    out.reserve(plain.size() + 2);
    out.push_back(static_cast<char>(identifier + kRowOffset));
    out.append(translate(
        plain, mRows[static_cast<std::size_t>(identifier - 1)], mRows[static_cast<std::size_t>(associator - 1)]));
    out.push_back(static_cast<char>(associator + kRowOffset));
    return out;
}

std::string Cipher::encrypt(std::string_view plain) const
{
    thread_local std::mt19937 engine { std::random_device {}() };
    std::uniform_int_distribution<int> pick(1, kRows);
    const int identifier = pick(engine);
    int associator = pick(engine);
    while (associator == identifier)
        associator = pick(engine);
    return encrypt(plain, identifier, associator);
}

std::string Cipher::decrypt(std::string_view cipherText) const
{
    if (cipherText.size() <= 2)
        return {};
    const int identifier = static_cast<unsigned char>(cipherText.front()) - kRowOffset;
    const int associator = static_cast<unsigned char>(cipherText.back()) - kRowOffset;
    // Text that names no rows was not made by encrypt; giving nothing back makes a sign-on fail cleanly.
    if (!validRow(identifier) || !validRow(associator))
        return {};
    return translate(cipherText.substr(1, cipherText.size() - 2), mRows[static_cast<std::size_t>(associator - 1)],
        mRows[static_cast<std::size_t>(identifier - 1)]);
}

} // namespace xwb
