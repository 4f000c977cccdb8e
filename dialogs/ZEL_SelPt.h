// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <QStringList>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QRadioButton;
class QToolButton;
class TRPCBroker;
class TabStopDelegate;
struct Workspace;

/// The patient selection dialog ("Select Patient"). Created once, hidden, right after the main window, and
/// shown modally with exec() whenever a patient is to be chosen. A choice writes Workspace::patientLine (the
/// answer line with "^" for a single match, the list row with TABs for a picked row) and closes the dialog;
/// Cancel or the close box leave patientLine as it was. The caller reads patientLine after exec() returns.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    /// Places itself beside `parent` (the main window) from the parent's geometry at this moment.
    explicit TForm2(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm2() override;

    /// 0 until a mode is chosen, then the last mode chosen; survives Clear and closing.
    int searchMode() const { return mSearchMode; }

    // Event handlers under their designer names; each runs inside the action guard.
    void rbIDHRNClick();
    void rbNameClick();
    void rbDOBClick();
    void rbPhoneClick();
    void rbSBClick();
    void iGoPtSelClick();
    void AlphaList(const QString& letter);
    void lbClientsDblClick();
    void Clear1Click();
    void cANCEL1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void placeBesideMainWindow();
    void focusBox(QLineEdit* box);
    /// The mode whose search box this is.
    int modeOf(const QLineEdit* box) const;
    void checkModeButton(int mode);
    void setNote(const QString& text);
    void boxEntered(QLineEdit* box);
    void pointedAt(QWidget* target);
    void modeSearch();
    void letterSearch(const QString& letter);
    void chooseSelectedRow();
    void clearDialog();
    void resetList();
    void appendRows(const QStringList& rows);
    void fitColumns();
    void setTextColour(QLineEdit* box, const QColor& colour);
    TRPCBroker& broker() const;

    Workspace& mWorkspace;
    int mSearchMode = 0;

    QMenuBar* mMenuBar = nullptr;
    QAction* mCancel = nullptr;
    QAction* mClear = nullptr;
    QGroupBox* mFrame = nullptr;
    QRadioButton* mRbIdHrn = nullptr;
    QRadioButton* mRbName = nullptr;
    QRadioButton* mRbDob = nullptr;
    QRadioButton* mRbPhone = nullptr;
    QRadioButton* mRbPrior = nullptr;
    QLineEdit* mEIdHrn = nullptr;
    QLineEdit* mEName = nullptr;
    QLineEdit* mEDob = nullptr;
    QLineEdit* mEPhone = nullptr;
    QToolButton* mGo = nullptr;
    QList<QToolButton*> mLetters;
    QListWidget* mClients = nullptr;
    QLabel* mNote = nullptr; // "No patient found", a refused character
    TabStopDelegate* mDelegate = nullptr;
    QWidget* mHeader = nullptr; // the column titles over the columns that scroll in
};
