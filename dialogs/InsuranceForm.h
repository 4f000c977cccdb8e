// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>

#include "dialogs/entry_logic.h"

struct Workspace;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QRadioButton;
class QToolButton;

/// The insurance form, shown modally for an insurance field. Each Finished appends one insurance block to the
/// main window's save lines. Created once at start-up (after the connection stands, since it fetches its pick
/// lists then), hidden, and kept for the whole run.
class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm7() override;

    Workspace& workspace() { return mWorkspace; }

    /// Fills the five pick lists from a "QZ REG MISC" answer (replacing what they held).
    void fillLists(const QStringList& answer);
    /// The form's values as its controls show them.
    entry::InsuranceValues values() const;
    /// Back to the form's first showing for the next patient: every entry box, button and tick as at start-up,
    /// the pick lists kept. A policy typed for one patient must never open on another's form.
    void emptyEntries();

    void Finished1Click();
    void Cancel1Click();
    void iZipGoClick();
    void rbGrpPolicyYesClick();
    void rbGrpPolicyNoClick();
    void cbCheckYes();
    void cbCheckNo();

    QMenuBar* MainMenu1 = nullptr;
    QAction* Finished1 = nullptr;
    QAction* Cancel1 = nullptr;
    QComboBox* cbxInsCo = nullptr;
    QRadioButton* rbGrpPolicyYes = nullptr;
    QRadioButton* rbGrpPolicyNo = nullptr;
    QLineEdit* eGrpPolicy = nullptr;
    QLineEdit* ePolicy = nullptr;
    QComboBox* cbxPlanType = nullptr;
    QComboBox* cbxTOC = nullptr;
    QLineEdit* eEffDate = nullptr;
    QLineEdit* eExpDate = nullptr;
    QComboBox* cbxGuarantor = nullptr;
    QCheckBox* cbGSOFYes = nullptr;
    QCheckBox* cbGSOFNo = nullptr;
    QLineEdit* eEmployer = nullptr;
    QLineEdit* eBillAddr = nullptr;
    QLineEdit* eBillAddr2 = nullptr;
    QLineEdit* eBillPostalC = nullptr;
    QToolButton* iZipGo = nullptr;
    QLineEdit* eBillCity = nullptr;
    QLineEdit* eCntyProv = nullptr;
    QComboBox* cbxBillState = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override; // Esc and the close box are Cancel
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void finish();
    void buildRows();
    void FormKeyPress(QKeyEvent* event, bool& handled);
    void paintGroupPlan(bool enabled);

    Workspace& mWorkspace;
    bool mStartAtCompany = false; // emptied for a new patient: the next showing starts in the first box
};
