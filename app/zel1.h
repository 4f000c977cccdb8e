// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "app/pendinglines.h"
#include "app/signonadapter.h"
#include "broker/trpcbroker.h"
#include "dialogs/workspace.h"
#include "fields/entrywatch.h"
#include "fields/formbuilder.h"
#include "fields/patientdata.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class IdleLock;
class QAction;
class QLabel;
class QTimer;
class QLineEdit;
class QMenu;
class QScrollArea;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;

/// The main window: menu bar, the one broker, the session state and the fields of the current form.
/// Its handlers are switchboards over the fields library and the rpc calls, each inside the action guard.
class TForm1 : public QMainWindow, private fields::FieldHost {
    Q_OBJECT
public:
    /// How the start-up sequence ended. The two fixed failures end the program with exitCode().
    /// SignOnCancelled: the clerk cancelled the sign-on prompt, and the program ends without a word.
    enum class Startup { Running, NoSettings, NotConnected, SignOnCancelled };

    /// The dialogs, created after the main window; the main window shows them.
    struct Dialogs {
        TForm2* selectPatient = nullptr;
        TForm3* referenceList = nullptr;
        TForm4* multipleInput = nullptr;
        TForm5* adHocList = nullptr;
        TForm6* templates = nullptr;
        TForm7* insurance = nullptr;
    };

    /// Runs the start-up sequence (FormCreate) before returning; `args` are the program's own arguments.
    explicit TForm1(QStringList args, QWidget* parent = nullptr);
    ~TForm1() override;

    Startup startupResult() const { return mStartup; }
    /// 0 while the program may go on; non-zero after a fixed start-up failure.
    int exitCode() const;

    Workspace& workspace() { return mWorkspace; }
    TRPCBroker& broker() { return RPCBroker1; }
    /// The automatic sign-off, once the start-up has signed on (nullptr before, or when it did not).
    IdleLock* idleLock() const { return mIdleLock; }
    void setDialogs(const Dialogs& dialogs) { mDialogs = dialogs; }
    const Dialogs& dialogs() const { return mDialogs; }
    /// The container the run-time field controls are built on (a descendant of the window).
    QWidget* fieldHost() const { return mFieldHost; }

    /// Empties the Forms submenu and fills it from `lines`, from line `first` up to a line holding "[ID]".
    void fillFormsMenu(const QStringList& lines, int first);
    /// Rebuilds the Forms submenu from a fresh "QZ REG MAIN" answer (after a template save).
    void refreshFormsMenu(const QStringList& mainLines);

    /// The field-definition lines of the current form (mData) and the names of its built field controls in creation
    /// order (masterLB). The lines sent with the next save are the workspace's (workspace().mults). The menu
    /// actions are found by their object names ("Save1", "Forms1" …), as the dialogs' controls are.
    const QStringList& fieldLines() const { return mData; }
    const QStringList& fieldNames() const { return masterLB; }

    // Handlers. Each runs inside the action guard: a failure shows the standard error box and the window goes on.
    /// Requests a form: a Forms-menu item sets currentFormName from its caption; the window's surface keeps it.
    void FormClick(QObject* sender);
    void Clear1Click();
    void Exit1Click();
    void Save1Click();
    void SelectPt1Click();
    void Help1Click();
    void NewPtClick();
    void AdHocFieldList1Click();
    void AddEditaTemplate1Click();

    /// Builds the fields of every line of mData (the workspace must be empty).
    void GTF();
    /// `lines` become the form's definition (mData) and its fields are built, as a form from the server is.
    void buildFields(const QStringList& lines)
    {
        mData = lines;
        GTF();
    }
    void buildField(const QString& caption, int multCount, const QString& descriptor, const QString& help,
        const QString& value, bool transparent, bool autoSize, const QString& prefix, int index, int top, int left);
    void ColorText(QWidget* sender);
    void fieldExit(QLineEdit* sender) override;
    /// Says in the status line how the date left in `sender` was read, or why it is refused.
    void dateExit(QLineEdit* sender) override;
    void goingPostal(QLineEdit* postalField);
    // Entering a pointer, multiple-valued or insurance field opens its dialog (the reference list, TForm4, TForm7).
    void pointerFile(QLineEdit* sender) override;
    void multipleField(QLineEdit* sender) override;
    void insurForm(QLineEdit* sender) override;
    bool toReferenceList(QLineEdit* sender) override;
    bool referenceListKey(QLineEdit* sender, int key) override;
    void referenceListTyped(QLineEdit* sender) override;

    /// Fits the window to the built fields; a form taller than the screen scrolls under the menu bar.
    void sizeToFields();

    /// Changed fields, or lines of the multiple-field and insurance dialogs, not yet saved.
    bool hasUnsavedWork() const;
    /// The status line: the greeting after sign-on, refused characters, a postal code that was not found.
    void showStatus(const QString& text, int timeoutMs = 0);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void centreOnDesktop();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Hidden working lists (a memo or list box of lines in the original window).
    QStringList mData; // field-definition lines of the current form
    QStringList mMults; // additional lines sent with the next save
    QStringList masterLB; // names of the built field controls, in creation order

    // Menu bar, in order.
    QAction* Clear1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Forms1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* N2 = nullptr;
    QAction* SelectPt1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Help1 = nullptr;
    QMenu* Utilities1 = nullptr;
    QAction* AdHocFieldList1 = nullptr;
    QAction* AddEditaTemplate1 = nullptr;

    void colorText(QWidget* control) override { ColorText(control); }
    void FormCreate();
    void buildMenu();
    void applyDesign();
    void setWindowHeight(int height);
    void keepOnScreen();
    void requestForm(QObject* sender);
    void clearWorkspace();
    /// Another patient (or none) from here on: the dialogs drop what was typed for the last one.
    void patientChanged();
    /// Shows on each field what mMults holds for it (after a dialog, a build, a load).
    void showPending();
    /// The field a box belongs to, as the pending lines know it: caption ^ field reference.
    QString pendingKey(const QLineEdit* box) const;
    bool hasChangedFields() const;
    /// Asks before unsaved work is thrown away; true when there is none or the clerk agrees.
    bool mayDiscardWork();
    void showGreeting(const QString& greeting);
    /// The clerk's next command: the status line's message and the greeting go.
    void movedOn();
    void setUpKeyboard();
    /// The caption for a patient line, short enough for the title bar, the name kept whole.
    QString patientCaption(const QString& patientLine) const;
    /// Gives the first entry box the focus without opening a dialog.
    void focusFirstField();
    /// Loads the patient of a patient line, as Select Pt does after the dialog.
    void loadPatientLine(const QString& patientLine);
    /// Remembers what a load of the patient held showed (Call::None: no patient is held).
    void noteShown(fields::ShownPatient::Call call, const QStringList& answer, const QStringList& fieldListLines = {});
    /// Before a save: when the broker connected again since the patient was loaded, the new server session has
    /// loaded nothing, and the patient is loaded there again. False, with the clerk told which, when a changed
    /// field is no longer what was loaded: the save must not go out.
    bool reloadOnNewSession();

    QStringList mArgs;
    Workspace mWorkspace;
    TRPCBroker RPCBroker1;
    SignOnAdapter mSignOn;
    Startup mStartup = Startup::Running;
    Dialogs mDialogs;
    QScrollArea* mScroll = nullptr;
    QWidget* mFieldHost = nullptr;
    bool mPlaced = false;
    QPointer<QWidget> mFocusBeforeMenu; // where Escape on the menu bar returns to
    QLabel* mGreeting = nullptr; // in the status line
    QTimer* mGreetingFade = nullptr;
    IdleLock* mIdleLock = nullptr;
    fields::EnterQueue* mEnters = nullptr; // enter handlers held while another call runs
    PendingLines mPending; // which field's dialog appended which lines of mMults
    fields::ShownPatient mShown; // the last load of the patient held
};
