// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QWidget;
class TRPCBroker;

// The postal lookup: leaving a ZIP/POSTAL field asks the server for the place and fills the fields of the same
// address block. A field belongs to the block when its caption has the same text before CITY, STATE or COUNTY as
// the postal field's caption has before ZIP or POSTAL ("K-ZIP CODE" fills "K-CITY", never "ETHNICITY").
namespace fields {

struct PostalPlace {
    QString state;
    QString county;
    QString city;
};

/// Result lines 0, 1, 2 as state, county, city (missing lines empty); nullopt for exactly one line, which means
/// nothing is filled.
std::optional<PostalPlace> placeFromZipResult(const QStringList& result);

enum class PostalPart { City, State, County };

struct PostalTarget {
    int index; // line in mData, so the control is "elbl" + index
    PostalPart part;
    bool operator==(const PostalTarget& other) const { return index == other.index && part == other.part; }
};

/// Text of the postal caption before its first "ZIP" or "POSTAL" (case-sensitive).
QString postalPrefix(const QString& postalCaption);

/// The part a caption receives from a lookup in the postal field captioned postalCaption. The first of CITY
/// (case-sensitive), STATE, COUNTY (any case) that the caption contains decides, and only when the text before
/// it equals the postal field's prefix (exactly for CITY, in any case for STATE and COUNTY).
std::optional<PostalPart> postalPartFor(const QString& caption, const QString& postalCaption);

/// The fields to fill, in mData order (piece 1 of each line is its caption).
std::vector<PostalTarget> postalTargets(const QStringList& mData, const QString& postalCaption);

/// Places the texts into the edit boxes of the targets, in order; each passes through the change handler, so
/// filled fields get the changed mark. A target without an entry control is passed over; a combo box throws
/// FieldError and the fields filled before it keep their texts.
void fillPostal(QWidget* parent, const std::vector<PostalTarget>& targets, const PostalPlace& place);

/// Asks for the place of a postal code ("QZ REG ZIP" in the program, a fake in tests).
using ZipLookup = std::function<QStringList(const QString& postalCode)>;

/// The whole lookup for the postal edit box postalField (found on parent, "elbl" + n): asks with its text exactly
/// as shown, then fills. Returns nullopt when the fields were filled, or when the box is empty or blank (nothing
/// is asked and nothing changes); otherwise the server's one line (such as "ZIP CODE NOT FOUND"), and nothing on
/// the form changed. Throws what the lookup throws and FieldError as
/// fillPostal does.
std::optional<QString> goingPostal(
    QWidget* parent, const QStringList& mData, const QLineEdit* postalField, const ZipLookup& zip);
/// The same, asking the server through the broker.
std::optional<QString> goingPostal(
    QWidget* parent, const QStringList& mData, const QLineEdit* postalField, TRPCBroker& broker);

} // namespace fields
