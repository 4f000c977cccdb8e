// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Small text helpers of the registration procedures. The server cuts lines plainly at the delimiter:
// unlike the client it gives double quotes no meaning, and refuses them in values instead.
namespace server {

/// All pieces of `text` at `delimiter`; "a^" gives "a" and "", "" gives one empty piece.
std::vector<std::string> splitPieces(const std::string& text, char delimiter);
/// Piece n (from 1) or "" when the text has fewer pieces.
std::string pieceOf(const std::string& text, char delimiter, std::size_t n);
std::string upper(std::string text);
std::string trim(const std::string& text);
/// Only the decimal digits of `text`.
std::string digitsOf(const std::string& text);
/// The digits a phone number is searched by: those before an extension ("X123"), without the leading
/// 1 of an eleven-digit number, so "1 (512) 555-0199 X12" and "512.555.0199" give the same key.
std::string phoneKey(const std::string& text);
/// How many trailing digits of a phone key are the local number, the number without its area code.
constexpr std::size_t kLocalPhoneDigits = 7;
/// The local number of a patient's phone key in SQL, as the search reads it and its index holds it.
constexpr const char* kPhoneLocalColumn = "substr(phone_digits, -7)";
/// The last four digits of the SSN, as the patient search reads them and its index keeps them.
constexpr const char* kSsnLastFourColumn = "substr(ssn, -4)";
/// `text` made safe to send inside a caret line: "^" becomes a blank, a double quote a single one and
/// control characters blanks.
std::string lineSafe(const std::string& text);
/// "123456789" as "123-45-6789"; other texts unchanged.
std::string formatSsn(const std::string& digits);
/// The ID/HRN of the patient with key `id`: "Z" and seven digits.
std::string formatHrn(std::int64_t id);
/// "5551234567" as "555-123-4567"; other texts unchanged.
std::string formatPhone(const std::string& digits);

} // namespace server
