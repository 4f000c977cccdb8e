// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "fmdate/fmdate.h"

#include <QString>

#include <optional>

// Date fields: how a typed date was read (FileMan's echo, in the status line) and the birth date's rule that
// it takes no time of day. The reading is the server's own (fmdate), so what the clerk is told is what is stored.
namespace fields {

/// A field that holds a date: its type descriptor is "D".
bool isDateField(const QString& descriptor);
/// The patient's date of birth: the date field with the reference .03, which takes a day without a time.
bool isBirthDateField(const QString& fieldRef, const QString& descriptor);

struct DateEcho {
    QString text; // for the status line
    bool refused = false; // not a date, or a birth date with a time: the save would be refused
};

/// What the status line says when the clerk leaves a date field holding `typed`: "DATE OF BIRTH: DEC 31,2026"
/// for a date read, otherwise why it is refused. nullopt for an empty or blank box, which says nothing.
std::optional<DateEcho> dateEcho(
    const QString& caption, bool birthDate, const QString& typed, const fmdate::CivilDate& today);

/// Why a birth date typed as `typed` is refused for its time of day; nullopt when it is no date (the server says
/// why) or carries none.
std::optional<QString> birthDateTimeRefusal(const QString& typed, const fmdate::CivilDate& today);

} // namespace fields
