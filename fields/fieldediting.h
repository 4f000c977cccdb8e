// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The changed mark: an entry control's background (QPalette::Base). Sky blue = changed and sent by the save.
namespace fields {

inline const QColor kSkyBlue(166, 202, 240);
inline const QColor kWhite(255, 255, 255);

enum class Mark { Default, Changed, White }; // Default: never painted since it was built

/// The change handler: an edit box whose whole text is MIDNIGHT or NOON (any case) is emptied; then an edit box
/// or combo box turns sky blue when its text is not empty, white when it is. Other widgets are left alone.
void colorText(QWidget* control);

/// Paints the background of an entry control (the combo box's editor follows its palette). Sky blue is
/// also shown as bold text in the control and its label, since the colour alone is faint against white.
void setBackground(QWidget* control, const QColor& colour);
/// The second cue of the changed mark: bold text in the entry control and in its label ("e" + label name).
void showChangedCue(QWidget* control, bool changed);

/// Reads the mark back: the save sends exactly the controls for which isChanged() is true.
Mark markOf(const QWidget* control);
bool isChanged(const QWidget* control);

/// True for the two kinds of entry control: an edit box (QLineEdit) or a combo box (QComboBox).
bool isEntryControl(const QWidget* control);
/// The text of an edit box or a combo box as shown; empty for anything else.
QString entryText(const QWidget* control);
/// Sets the text of an edit box or combo box from the program. An edit box notifies its change handler as
/// typing would; a combo box does not.
void setEntryText(QWidget* control, const QString& text);

/// The entry control "elbl" + n on parent, or nullptr.
QWidget* findEntry(QWidget* parent, int n);

} // namespace fields
