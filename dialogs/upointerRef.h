// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QWidget>

struct Workspace;
class QLineEdit;
class TForm4;

/// The list box of the reference list: a double-click or Enter picks the selected row, and typing jumps to
/// the first row that starts with what was typed (letter case ignored), so a long list needs no scrolling.
/// A row too long for the list shows its whole text as its tool tip.
class ReferenceListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ReferenceListBox(QWidget* parent = nullptr);
    void keyboardSearch(const QString& search) override;
    /// What has been typed so far (it starts again after a pause, and with new rows).
    const QString& typed() const { return mTyped; }
    void resetSearch() { mTyped.clear(); }

signals:
    void picked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString mTyped;
    QElapsedTimer mSinceKey;
};

/// The reference list: a small tool window beside the main window, shown without blocking it.
/// Created once at start-up, hidden, and kept for the whole run.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm3() override;

    Workspace& workspace() { return mWorkspace; }

    /// Where picks go: the main window's field container (target 1) and the multiple-field dialog (target 4).
    void setPickTargets(QWidget* mainFields, TForm4* multipleDialog);

    /// The request of the main window for its edit box `edit` (named "elbl" + n): rows from "QZ REG PF" with
    /// the type descriptor of line n of mData, placed beside `mainWindow`. Nothing happens for an empty
    /// descriptor. Throws the piece index error and the broker's errors before anything is shown.
    void requestFromMain(QWidget* mainWindow, QLineEdit* edit, const QStringList& mData);
    /// The request of the multiple-field dialog for its sub-field box `edit` (the dialog's refTargetName is
    /// already set), with its sub-field lines; placed from the dialog and the main window's width.
    void requestFromDialog(QWidget* mainWindow, TForm4* dialog, QLineEdit* edit, const QStringList& subFields);

    /// The keyboard goes to the list (its first row chosen when none is) when it is shown for `box`; false
    /// when it is hidden or asked for by another box.
    bool takeKeyboardFrom(const QLineEdit* box);

    /// A key pressed in the pointer box `box` while the list is shown for it: Down moves the keyboard into the
    /// list, Enter picks the selected row when the box's text is the start of it, Esc closes the list (the box
    /// keeps its text). True when the key was used; otherwise it does what it does in any box.
    bool fieldKey(const QLineEdit* box, int key);
    /// The clerk typed in `box`: while the list is shown for it, the first row that starts with the box's text
    /// (letter case ignored) is selected and scrolled into view; with no such row (or no text) none is.
    void fieldTyped(const QLineEdit* box);

    /// Empties and hides the list: its target box went (cleared, rebuilt or closed with its window), or a
    /// window came in front of the one it serves. Nothing is written.
    void dismiss();

    /// Shows `rows` (each verbatim) beside the window that asked, in front of it, without blocking it and
    /// without taking the keyboard from it. At `topLeft` unless that covers the asking window or leaves the
    /// screen (reflist::placement); as wide as the rows need, within limits.
    void showRows(const QStringList& rows, const QPoint& topLeft, QWidget* asking);

    /// The pick (double-click, or Enter): the selected row's text (empty when none) into the target box, then
    /// the list is emptied and hidden. A target box that was cleared or rebuilt since the request gets nothing.
    void pick();

    ReferenceListBox* lbxReference = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* targetBox() const;
    /// The box the list is shown for now (null when hidden).
    QLineEdit* shownFor() const;
    void watchTarget(QLineEdit* box);
    void giveBackKeyboard();

    Workspace& mWorkspace;
    QPointer<QWidget> mMainFields;
    QPointer<TForm4> mMultipleDialog;
    // The box of the last request: a pick writes only into that very box, not into whatever now has its name.
    QPointer<QLineEdit> mRequestedMain;
    QPointer<QLineEdit> mRequestedSub;
    // The box whose going closes the list; held as a QObject, since its events arrive while it is destroyed.
    QPointer<QObject> mWatched;
    QObject* mListViewport = nullptr; // the list box's viewport, compared only
    QPointer<QWidget> mAsking; // the window the list was shown for
    bool mKeyboardAsked = false; // the clerk moved into the list (Down, a click) since it was shown
};
