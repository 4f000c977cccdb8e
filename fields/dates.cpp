// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/dates.h"

namespace fields {

namespace {
    // Wire text is Windows-1252, of which the date forms use only ASCII; anything else is no date.
    std::string asAscii(const QString& text)
    {
        std::string out;
        out.reserve(static_cast<std::size_t>(text.size()));
        for (const QChar c : text)
            out += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?';
        return out;
    }
} // namespace

bool isDateField(const QString& descriptor) { return descriptor == QLatin1String("D"); }

bool isBirthDateField(const QString& fieldRef, const QString& descriptor)
{
    return isDateField(descriptor) && fieldRef == QLatin1String(".03");
}

std::optional<QString> birthDateTimeRefusal(const QString& typed, const fmdate::CivilDate& today)
{
    const xwb::Result<std::string> reading = fmdate::parseDate(asAscii(typed), today);
    if (!reading || !fmdate::hasTimeOfDay(reading.value()))
        return std::nullopt;
    return QStringLiteral("DATE OF BIRTH takes a day without a time of day, not \"%1\"").arg(typed.trimmed());
}

std::optional<DateEcho> dateEcho(
    const QString& caption, bool birthDate, const QString& typed, const fmdate::CivilDate& today)
{
    if (typed.trimmed().isEmpty())
        return std::nullopt;
    if (birthDate) {
        if (const std::optional<QString> why = birthDateTimeRefusal(typed, today))
            return DateEcho { *why + QStringLiteral(": FileMan keeps a date of birth as a day."), true };
    }
    const xwb::Result<std::string> reading = fmdate::parseDate(asAscii(typed), today);
    if (!reading)
        return DateEcho { caption + QStringLiteral(": ") + QString::fromStdString(reading.error()), true };
    const std::string day = reading.value().substr(0, 10);
    if (birthDate && (day <= "1870-12-31" || day > fmdate::isoDate(today))) {
        return DateEcho { caption + QStringLiteral(": ") + QString::fromStdString(fmdate::externalDate(reading.value()))
                + QStringLiteral(" is refused: a date of birth must be after 12/31/1870 and not in the future."),
            true };
    }
    return DateEcho { caption + QStringLiteral(": ") + QString::fromStdString(fmdate::externalDate(reading.value())),
        false };
}

} // namespace fields
