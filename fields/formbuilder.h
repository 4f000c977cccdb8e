// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>

class QLineEdit;
class QWidget;

// Builds the run-time field controls on a container widget and tears them down again.
namespace fields {

/// What the built controls call back. The main window implements it; each call runs inside the window's action
/// guard. A call that still throws is caught at the event boundary and shown in the standard error box.
class FieldHost {
public:
    virtual ~FieldHost() = default;
    virtual void colorText(QWidget* control) = 0; // change of an edit box or a combo box
    virtual void fieldExit(QLineEdit* edit) = 0; // leaving a postal-code edit box
    /// Leaving a date edit box (type descriptor "D"), to say how its text was read.
    virtual void dateExit(QLineEdit* edit) { Q_UNUSED(edit); }
    virtual void pointerFile(QLineEdit* edit) = 0; // entering a pointer field
    virtual void multipleField(QLineEdit* edit) = 0; // entering a multiple-valued field
    virtual void insurForm(QLineEdit* edit) = 0; // entering an insurance field
    /// Down arrow in a pointer field: the keyboard goes to its reference list, when one is shown for it.
    /// True when it went; otherwise the key does what it does in any edit box.
    virtual bool toReferenceList(QLineEdit* edit)
    {
        Q_UNUSED(edit);
        return false;
    }
    /// Down, Enter or Esc in a pointer field, for its reference list when one is shown for it (Down: into the
    /// list; Enter: picks the selected row when the field's text starts it; Esc: closes the list). True when the
    /// key was used; otherwise it does what it does in any edit box.
    virtual bool referenceListKey(QLineEdit* edit, int key) { return key == Qt::Key_Down && toReferenceList(edit); }
    /// The clerk typed in a pointer field: its reference list follows the text.
    virtual void referenceListTyped(QLineEdit* edit) { Q_UNUSED(edit); }
};

/// A host that applies the changed mark (fields::colorText) and does nothing else; for tests, the bench and
/// as a base for hosts that only add some handlers.
class BasicFieldHost : public FieldHost {
public:
    void colorText(QWidget* control) override;
    void fieldExit(QLineEdit*) override { }
    void pointerFile(QLineEdit*) override { }
    void multipleField(QLineEdit*) override { }
    void insurForm(QLineEdit*) override { }
};

/// Geometry and fonts of the built controls.
inline constexpr int kLabelLeft = 8;
inline constexpr int kTopFirst = 8;
inline constexpr int kRowHeight = 19;
inline constexpr int kLabelWidth = 255;
inline constexpr int kEntryGap = 15; // entry left = label width + gap = 270
inline constexpr int kEntryWidth = 225;
inline constexpr int kEditRaise = 2; // edit box top = label top - 2
inline constexpr int kComboRaise = 3; // combo box top = label top - 3
inline constexpr int kFontPoints = 9;
inline constexpr char kFontName[] = "Verdana";

/// A field's help as its entry's tool tip: plain text stays plain even when it happens to look like markup.
QString toolTipFor(const QString& hint);

/// Builds one field on parent: label prefix + index, entry control "e" + prefix + index (kind by the
/// descriptor), registers the names in masterLB (label first) and attaches the handlers. help is already
/// processed (hintText). Fresh controls carry no changed mark. Entry controls refuse "^", typed or pasted.
/// Throws the piece index error for a bad pick list; the label then stays built and registered, and no entry
/// control is left behind unregistered.
void buildField(QWidget* parent, QStringList& masterLB, FieldHost& host, const QString& caption, int multCount,
    const QString& descriptor, const QString& help, const QString& value, bool transparent, bool autoSize,
    const QString& prefix, int index, int top, int left);

/// Builds every line of mData in order (line n at top 8 + 19n, left 8, prefix "lbl"). Expects an empty
/// workspace. Throws at the first bad line; the fields before it stay built and mData is not touched.
void GTF(QWidget* parent, const QStringList& mData, QStringList& masterLB, FieldHost& host);

/// The entry box a clerk types into first: the first entry control named in masterLB (found on parent) that is
/// enabled and opens no window when entered, since a pointer, multiple-valued or insurance field would open its
/// dialog at once. nullptr when there is none.
QWidget* firstEntryBox(QWidget* parent, const QStringList& masterLB);

/// Destroys every control named in masterLB (found on parent) and empties masterLB. The names are free for the
/// next build at once; the objects themselves are deleted later, so this is safe from a control's own handler.
void clearWorkspace(QWidget* parent, QStringList& masterLB);

/// A form request while another form is shown: clears the workspace, then builds mData, so the controls and
/// mData always describe the same form.
void rebuildForm(QWidget* parent, const QStringList& mData, QStringList& masterLB, FieldHost& host);

} // namespace fields
