// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Cutting caret-delimited server lines into pieces.
namespace text {

/// A piece number outside the pieces of a text; the action that asked for it is abandoned.
class EIndexError : public std::out_of_range {
public:
    explicit EIndexError(int index);
    /// The list index that was asked for (piece number - 1).
    int index() const { return mIndex; }

private:
    int mIndex;
};

/// Empties `list` and fills it with the pieces of `text` at `delimiter`. A piece that starts with a double quote
/// runs to the next undoubled double quote ("" stands for one); a delimiter that ends the text adds an empty piece.
void split(QChar delimiter, const QString& text, QStringList& list);

/// The n-th piece (from 1) of `text`. An empty text gives "" for every n; otherwise throws EIndexError when n is
/// below 1 or beyond the last piece.
QString piece(const QString& text, QChar delimiter, int n);

/// Number of `delimiter` characters in `text` (quotes do not matter here).
int countDelims(const QString& text, QChar delimiter);

} // namespace text
