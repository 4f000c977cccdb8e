// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <stdexcept>

namespace text {

/// A text that should have been a number; the action that read it is abandoned.
class EConvertError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// Reads a decimal integer: an optional sign and digits, nothing else (no blanks). Throws EConvertError
/// ("'x' is not a valid integer value") for anything else, the empty text and values outside int.
int strToInt(const QString& text);

} // namespace text
