// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/postal.h"

#include "fields/fieldediting.h"
#include "fields/fieldline.h"
#include "text/pieces.h"

#include <QComboBox>
#include <QLineEdit>

namespace fields {

namespace {
    // Turns the answer of a postal code lookup into texts in the matching address boxes. The
    // postal field's object name gives its index in mData, the caption on that line gives a
    // prefix, and the prefix picks out the city, state and county fields of the same block. The
    // server is asked before anything is changed, and a one-line answer is handed back as a
    // message with the form untouched. The lookup is passed in as a function, so the logic here
    // needs no broker.
    bool samePrefix(const QString& caption, int at, const QString& prefix, Qt::CaseSensitivity cs)
    {
        return QStringView(caption).left(at).compare(prefix, cs) == 0;
    }

    QString captionOf(const QString& line) { return text::piece(line, u'^', 1); }
} // namespace

std::optional<PostalPlace> placeFromZipResult(const QStringList& result)
{
    // A lone line is a message rather than a state, so it must not reach the boxes.
    if (result.size() == 1)
        return std::nullopt;
    PostalPlace place;
    place.state = result.value(0);
    place.county = result.value(1);
    place.city = result.value(2);
    return place;
}

QString postalPrefix(const QString& postalCaption)
{
    const int zip = postalCaption.indexOf(QLatin1String("ZIP"));
    const int postal = postalCaption.indexOf(QLatin1String("POSTAL"));
    // The earlier keyword ends the prefix: "K-POSTAL/ZIP" has ZIP at 9 and POSTAL at 2, so the
    // prefix is "K-".
    int at = zip;
    if (at < 0 || (postal >= 0 && postal < at))
        at = postal;
    // No keyword gives the empty prefix, which then matches captions that begin with CITY, STATE
    // or COUNTY.
    return at < 0 ? QString() : postalCaption.left(at);
}

std::optional<PostalPart> postalPartFor(const QString& caption, const QString& postalCaption)
{
    const QString prefix = postalPrefix(postalCaption);
    // The first keyword the caption holds decides, as in the plain lookup; the prefix only narrows it down.
    if (const int at = caption.indexOf(QLatin1String("CITY")); at >= 0)
        return samePrefix(caption, at, prefix, Qt::CaseSensitive) ? std::optional(PostalPart::City) : std::nullopt;
    // Reached when the caption holds no capital CITY; a CITY behind another prefix has already
    // ended the search.
    if (const int at = caption.indexOf(QLatin1String("STATE"), 0, Qt::CaseInsensitive); at >= 0)
        return samePrefix(caption, at, prefix, Qt::CaseInsensitive) ? std::optional(PostalPart::State) : std::nullopt;
    if (const int at = caption.indexOf(QLatin1String("COUNTY"), 0, Qt::CaseInsensitive); at >= 0)
        return samePrefix(caption, at, prefix, Qt::CaseInsensitive) ? std::optional(PostalPart::County) : std::nullopt;
    return std::nullopt;
}

std::vector<PostalTarget> postalTargets(const QStringList& mData, const QString& postalCaption)
{
    std::vector<PostalTarget> targets;
    for (int n = 0; n < mData.size(); ++n) {
        // n is both the line's index and the number in the control's name, so lines without a part
        // are skipped, not renumbered.
        if (const auto part = postalPartFor(captionOf(mData.at(n)), postalCaption))
            targets.push_back({ n, *part });
    }
    return targets;
}

void fillPostal(QWidget* parent, const std::vector<PostalTarget>& targets, const PostalPlace& place)
{
    for (const PostalTarget& target : targets) {
        QWidget* control = findEntry(parent, target.index);
        if (!control)
            continue; // a label-only field
        if (qobject_cast<QComboBox*>(control)) {
            throw FieldError(QStringLiteral("Field %1 is a drop-down box, which the postal lookup cannot fill.")
                                 .arg(entryName(target.index))
                                 .toStdString());
        }
        auto* edit = qobject_cast<QLineEdit*>(control);
        if (!edit)
            continue;
        // setText replaces what the box held, so an empty part of the place clears it.
        switch (target.part) {
        case PostalPart::City:
            edit->setText(place.city);
            break;
        case PostalPart::State:
            edit->setText(place.state);
            break;
        case PostalPart::County:
            edit->setText(place.county);
            break;
        }
    }
}

std::optional<QString> goingPostal(
    QWidget* parent, const QStringList& mData, const QLineEdit* postalField, const ZipLookup& zip)
{
    // Checked here because mData.at(n) below requires an index inside the list.
    const int n = fieldIndex(postalField->objectName());
    if (n < 0 || n >= mData.size()) {
        throw FieldError(QStringLiteral("The postal field %1 has no field definition.")
                             .arg(postalField->objectName())
                             .toStdString());
    }
    // Tabbing past an empty code is no question to the server, and no place is wiped.
    if (postalField->text().trimmed().isEmpty())
        return std::nullopt;
    const QString postalCaption = captionOf(mData.at(n));
    const QStringList answer = zip(postalField->text());
    const auto place = placeFromZipResult(answer);
    if (!place)
        return answer.value(0);
    fillPostal(parent, postalTargets(mData, postalCaption), *place);
    return std::nullopt;
}

} // namespace fields
