// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "xwb/result.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace xwb {

/// The sign-on cipher of the broker: 20 rows, each a permutation of the 94 printable characters except "^".
class Cipher {
public:
    static constexpr int kRows = 20;
    static constexpr int kRowLength = 94;

    /// Parses the table text (20 lines of 94 bytes, LF after each); fails on a row that is not a permutation.
    static Result<Cipher> fromText(std::string_view text);
    /// Loads the table from a file; fails when it cannot be read or is not a valid table.
    static Result<Cipher> fromFile(const std::string& path);
    /// The community pad, built in.
    static const Cipher& standard();

    /// Encrypts with rows `identifier` and `associator` (1..20, different); throws std::invalid_argument otherwise.
    std::string encrypt(std::string_view plain, int identifier, int associator) const;
    /// Encrypts with two different random rows.
    std::string encrypt(std::string_view plain) const;
    /// The table in the form fromText reads (20 rows, LF after each).
    std::string text() const;

    /// Decrypts; texts of two bytes or fewer, or naming rows outside 1..20, give "". Never throws.
    std::string decrypt(std::string_view cipherText) const;

private:
    std::array<std::string, kRows> mRows;
};

} // namespace xwb
