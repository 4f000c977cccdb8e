// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

struct Workspace;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;
class TForm3;
namespace fields {
class EnterQueue;
}

/// The multiple-field input dialog, shown modally for a multiple-valued field: one row per sub-field, the
/// stored entries, and the entries added now, which Finished hands to the main window's save lines.
/// Created once at start-up, hidden, and kept for the whole run.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm4() override;

    Workspace& workspace() { return mWorkspace; }
    void setReferenceList(TForm3* referenceList);

    /// The main window's multipleField for its box `box` (named "elbl" + n, line n of mData): asks the server for
    /// the sub-fields, shows the dialog modally and, when this opening handed back entry lines, shows the first
    /// value of the last one in `box` with the changed mark. Throws before showing when a call or a line fails.
    void openFor(QWidget* mainWindow, QLineEdit* box, const QStringList& mData);

    /// Entry lines of this field that wait for the save from an earlier opening: the next showing lists them
    /// between the stored entries and the marker row, so they are seen and not handed back again.
    void setWaitingEntries(const QStringList& lines) { mWaiting = lines; }

    /// After the dialog closed: when this opening handed back entry lines, `box` shows the first value of the last
    /// one, with the changed mark; otherwise it keeps its text and mark.
    void handBack(QLineEdit* box);

    /// Showing: empties the entry list, builds the rows, lists the stored entries of "QZ REG GPDM" and the
    /// marker row. Throws, with no row left behind, when the answer has a short line.
    void FormShow();
    /// The entry list from stored-entry lines: their rows, then the marker row "[New]".
    void showStoredEntries(const QStringList& answer);
    /// Builds one row per line of mMultfield.
    void mGTF();
    void buildField(const QString& caption, int multCount, const QString& descriptor, const QString& help,
        const QString& value, bool transparent, bool autoSize, const QString& prefix, int index, int top, int left);
    void ColorText(QWidget* sender);
    void pointerFile(QLineEdit* sender);

    void sbAddClick();
    void sbCancelClick();
    void sbFinishedClick();
    void sbHelpClick();
    void lbxLastEntryDblClick();

    /// Lines that the last closing appended to the main window's save lines (0 after Cancel or no Add).
    int handedBack() const { return mHandedBack; }

    QString refTargetName; // the sub-field box that asked for the reference list
    QStringList mMultfield; // sub-field definition lines of the field being entered
    QStringList lbxmMaster; // names of the row controls, label then entry control, in creation order

    QToolButton* sbAdd = nullptr;
    QToolButton* sbCancel = nullptr;
    QToolButton* sbFinished = nullptr;
    QToolButton* sbHelp = nullptr;
    QLabel* lblLE = nullptr;
    QListWidget* lbxLastEntry = nullptr;

protected:
    void reject() override; // Esc is Cancel
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void destroyRows();
    void fitToRows();

    Workspace& mWorkspace;
    fields::EnterQueue* mEnters = nullptr; // pointer sub-fields entered while another call runs
    fields::EnterQueue* enters();
    QPointer<TForm3> mReferenceList;
    int mMarkerRow = -1; // the "[New]" row that this showing added; the new entries follow it
    int mHandedBack = 0;
    QStringList mWaiting;
};
