// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// What the patient selection dialog decides, kept apart from its window so tests reach it directly.
namespace selpt {

/// searchMode values: 0 until the clerk first picks a mode, then the last one picked.
enum SearchMode : int { kModeNone = 0, kModeIdHrn = 1, kModeName = 2, kModeDob = 3, kModePhone = 4, kModePrior = 5 };

/// The texts of the four search boxes, exactly as typed (placeholders included).
struct SearchBoxes {
    QString idHrn;
    QString name;
    QString dob;
    QString phone;
};

/// The placeholder texts the boxes start with and get back on Clear (ordinary text, not a Qt placeholder).
SearchBoxes placeholders();

/// Parameter 1 of a mode search: "<mode>:" and four "^"-separated positions, only the mode's own one filled
/// (empty while its box still holds the placeholder).
/// Mode 5 is fixed ("5: ^ ^ ^ "); mode 0 and anything unknown give the empty text.
QString searchString(int mode, const SearchBoxes& boxes);

/// Row 0 of the result list.
QString headerRow();

/// A patient result line as a list row: every "^" becomes a TAB.
QString listRow(const QString& resultLine);

/// What a mode search does with the server's answer.
struct ModeSearchOutcome {
    enum class Kind { Nothing, Choose, Append } kind = Kind::Nothing;
    QString chosenLine; // Choose: the single answer line, unchanged
    QStringList rows; // Append: one list row per answer line, in answer order
};
ModeSearchOutcome modeSearchOutcome(const QStringList& answer);

/// The whole list after a letter search: the header row, then one row per answer line (a single line too).
QStringList letterSearchRows(const QStringList& answer);

/// The list's tab stops in dialog units, in the order they are set.
QVector<int> tabStopsDialogUnits();

/// Tab positions in pixels for a font whose average character width (over A-Z and a-z) is `averageCharWidth`.
/// A dialog unit is a quarter of that width. Stops that do not lie beyond the previous one are dropped, since
/// a tab can only move right; a TAB past the last stop falls back to the default spacing.
QVector<qreal> tabStopsPixels(qreal averageCharWidth);

/// The first patient row (row 0, the header, is passed over) whose CLIENT column starts with `typed`, letter
/// case ignored; -1 when none does or nothing is typed. Rows are list rows (TAB-separated).
int clientRowStarting(const QStringList& rows, const QString& typed);

/// Tab stops (pixels from the row's text start) that give every column the room of its widest text in
/// `widest` (one width per column, in order) and `gap` pixels more: one stop per column after the first.
QVector<qreal> fittedTabStops(const QVector<qreal>& widest, qreal gap);

/// The width of each column of the flowing list: rows of `rowWidth` pixels, as many whole ones side by side as
/// the `viewportWidth` takes (at least one), the room shared out among them so no column is cut at the edge.
int flowColumnWidth(int viewportWidth, int rowWidth);

/// Where the dialog goes: right of the main window by 200 pixels, its top 400 pixels above the main window's
/// bottom. Moved back inside `available` (the screen's free area) when that would put it off the screen, so a
/// wide or low main window cannot hide the dialog.
QPoint placement(const QRect& mainFrame, const QSize& dialogFrame, const QRect& available);

/// The boxes and the one button that carry a hint.
enum class HintTarget { IdHrn, Name, Dob, Phone, Prior };

struct HintSetting {
    QString text; // as assembled, before wrapping
    int showMs = 0; // application-wide hint display time that pointing at the control sets
    int wrapWidth = 0; // 0: not wrapped
};
HintSetting hintSetting(HintTarget target);

/// The hint text as shown: wrapped to its width (lines joined with CR LF) when it has one.
QString hintText(HintTarget target);

} // namespace selpt
