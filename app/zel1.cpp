// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "app/zel1.h"

#include "app/idlelock.h"
#include "app/startupline.h"
#include "broker/busycursor.h"
#include "dialogs/FieldList.h"
#include "dialogs/InsuranceForm.h"
#include "dialogs/TM.h"
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/duplicates.h"
#include "dialogs/uMFI.h"
#include "dialogs/upointerRef.h"
#include "fields/dates.h"
#include "fields/fieldediting.h"
#include "fields/fieldline.h"
#include "fields/patientdata.h"
#include "fields/postal.h"
#include "fields/unsavedlines.h"
#include "platform/connection.h"
#include "platform/guard.h"
#include "platform/helppage.h"
#include "platform/hints.h"
#include "platform/menufont.h"
#include "platform/modal.h"
#include "platform/wiretext.h"
#include "rpc/regrpc.h"
#include "text/convert.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {

const QString kContext = QStringLiteral("QZ PATIENT REGISTRATION");
constexpr int kDesignedWidth = 645;
constexpr int kDesignedHeight = 1119;
constexpr int kStartupHeight = 400;
constexpr int kClearedHeight = 300;
constexpr int kFieldMargin = 8; // space right of and below the last field
constexpr int kMinimumWidth = 320; // the menu bar's items must stay readable
constexpr int kTitleAllowance = 40;
constexpr int kTitleBarControls = 150; // the title bar's icon and buttons, and its margins
constexpr double kOpacity = 235.0 / 255.0;
constexpr int kGreetingMs = 20000;
constexpr int kRefusedMs = 10000; // a refused key: long enough to read, gone when typing goes on
const QString kDiscardQuestion = QStringLiteral("Discard the changes made on this form?");

// A port text as a message may show it: a connection file of binary junk must not fill the screen.
QString shownPort(const QString& port)
{
    QString shown;
    for (const QChar c : port)
        shown += c.isPrint() ? c : QChar(u'?');
    return shown.size() > 20 ? shown.left(20) + QStringLiteral("...") : shown;
}

// The status line shows the greeting's first line and the one that matters most: failed attempts since the
// last sign-on, else the time of the last sign-on.
QString greetingLine(const QString& greeting)
{
    QStringList lines;
    for (const QString& line : greeting.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    if (lines.size() <= 2)
        return lines.join(QStringLiteral("  "));
    for (const QString& line : lines.mid(1)) {
        if (line.contains(QLatin1String("unsuccessful"), Qt::CaseInsensitive))
            return lines.front() + QStringLiteral("  ") + line;
    }
    return lines.front() + QStringLiteral("  ") + lines.at(1);
}

// The field host as large as its fields, so every built field can be seen (or scrolled to).
QSize fitToFields(QWidget* host)
{
    const QRect used = host->childrenRect();
    const QSize size = used.isEmpty() ? QSize(0, 0) : QSize(used.right() + kFieldMargin, used.bottom() + kFieldMargin);
    host->resize(size);
    return size;
}

// The caption with "&" doubled (a plain ampersand) and a mnemonic on its first letter or digit not yet taken in
// the same menu, so the keyboard reaches every entry.
QString mnemonicCaption(const QString& caption, QSet<QChar>& taken)
{
    QString text = caption;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i).toLower();
        if (text.at(i).isLetterOrNumber() && !taken.contains(c)) {
            taken.insert(c);
            text.insert(i, QLatin1Char('&'));
            break;
        }
    }
    return text;
}

QAction* addMenuAction(QMenuBar* bar, const char* name, const QString& caption)
{
    QAction* action = bar->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QMenu* addSubmenu(QMenuBar* bar, const char* name, const QString& caption)
{
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

} // namespace

TForm1::TForm1(const QStringList& args, QWidget* parent)
    : QMainWindow(parent)
    , mArgs(args)
{
    mWorkspace.broker = &RPCBroker1;
    mWorkspace.mults = &mMults;
    mEnters = new fields::EnterQueue(this, [this] { return RPCBroker1.busy(); });
    // Queued: the kept enter starts its own call, which must wait until the ending one's caller has its answer.
    connect(
        &RPCBroker1, &TRPCBroker::busyChanged, mEnters,
        [this](bool busy) {
            if (!busy)
                mEnters->callEnded();
        },
        Qt::QueuedConnection);
    broker::showWaitCursorWhileBusy(RPCBroker1);
    RPCBroker1.setSignOnUi(&mSignOn);
    mSignOn.setGreetingHandler([this](const QString& greeting) { showGreeting(greeting); });
    applyDesign();
    buildMenu();
    setUpKeyboard();
    FormCreate();
    // The dialogs created next place themselves from this window's geometry, so it stands where it will be shown.
    centreOnDesktop();
}

TForm1::~TForm1()
{
    // The lock holds the broker, a member that goes before the window's children would: the lock goes first.
    delete mIdleLock;
    mIdleLock = nullptr;
    // The dialogs and the field controls call back into this window and its broker: they go while both still exist.
    delete mDialogs.insurance;
    delete mDialogs.templates;
    delete mDialogs.adHocList;
    delete mDialogs.multipleInput;
    delete mDialogs.referenceList;
    delete mDialogs.selectPatient;
    mDialogs = {};
    // The surface filter must not look at the scroll area while it is being torn down.
    mScroll = nullptr;
    mFieldHost = nullptr;
    delete takeCentralWidget();
    RPCBroker1.setSignOnUi(nullptr);
}

int TForm1::exitCode() const
{
    switch (mStartup) {
    case Startup::Running:
        return 0;
    case Startup::NoSettings:
        return 1;
    case Startup::NotConnected:
        return 2;
    case Startup::SignOnCancelled:
        return 0;
    }
    return 1;
}

void TForm1::applyDesign()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ZEL Client Registration"));
    // Close box only: no minimise or maximise, and the size is fixed (setWindowHeight).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(207, 215, 252));
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowOpacity(kOpacity);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    // The fields live on a host inside a scroll area, so a long form scrolls under a menu that stays in view.
    mScroll = new QScrollArea(this);
    mScroll->setObjectName(QStringLiteral("fieldScroll"));
    mScroll->setFrameShape(QFrame::NoFrame);
    mScroll->setWidgetResizable(false);
    // The window is always as wide as its fields; only a long form needs a scroll bar.
    mScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScroll->viewport()->setAutoFillBackground(false);
    mFieldHost = new QWidget;
    mFieldHost->setObjectName(QStringLiteral("fieldHost"));
    mFieldHost->setAutoFillBackground(false);
    mScroll->setWidget(mFieldHost);
    mFieldHost->installEventFilter(this);
    mScroll->viewport()->installEventFilter(this);
    // Tab goes from field to field; the scroll area itself is no stop after the last one.
    mScroll->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(mScroll);

    // One validator for every entry control the builder makes on the host (it finds this one by its name):
    // what the wire cannot carry is refused where it is typed or pasted, with a word in the status line.
    auto* wireText = new platform::WireTextValidator(mFieldHost);
    wireText->setObjectName(QStringLiteral("zelNoCaret"));
    connect(wireText, &platform::WireTextValidator::refused, this,
        [this](const QString& why) { showStatus(why, kRefusedMs); });

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    mGreeting = new QLabel(statusBar());
    mGreeting->setObjectName(QStringLiteral("lblGreeting"));
    mGreeting->hide();
    statusBar()->addWidget(mGreeting, 1);
    mGreetingFade = new QTimer(this);
    mGreetingFade->setSingleShot(true);
    connect(mGreetingFade, &QTimer::timeout, mGreeting, &QWidget::hide);

    setFixedWidth(kDesignedWidth);
    setWindowHeight(kDesignedHeight);
}

void TForm1::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    Clear1 = addMenuAction(bar, "Clear1", QStringLiteral("&Clear"));
    Exit1 = addMenuAction(bar, "Exit1", QStringLiteral("E&xit"));
    Forms1 = addSubmenu(bar, "Forms1", QStringLiteral("&Forms"));
    Save1 = addMenuAction(bar, "Save1", QStringLiteral("&Save"));
    N2 = addMenuAction(bar, "N2", QStringLiteral("|"));
    SelectPt1 = addMenuAction(bar, "SelectPt1", QStringLiteral("Select &Pt"));
    N1 = addMenuAction(bar, "N1", QStringLiteral("|"));
    Help1 = addMenuAction(bar, "Help1", QStringLiteral("&Help"));
    Utilities1 = addSubmenu(bar, "Utilities1", QStringLiteral("&Utilities"));
    AdHocFieldList1 = Utilities1->addAction(QStringLiteral("&Ad Hoc Field List"));
    AdHocFieldList1->setObjectName(QStringLiteral("AdHocFieldList1"));
    AddEditaTemplate1 = Utilities1->addAction(QStringLiteral("&Template/User Management"));
    AddEditaTemplate1->setObjectName(QStringLiteral("AddEditaTemplate1"));
    Utilities1->menuAction()->setEnabled(false);

    connect(Clear1, &QAction::triggered, this, &TForm1::Clear1Click);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(Save1, &QAction::triggered, this, &TForm1::Save1Click);
    connect(SelectPt1, &QAction::triggered, this, &TForm1::SelectPt1Click);
    connect(Help1, &QAction::triggered, this, &TForm1::Help1Click);
    connect(AdHocFieldList1, &QAction::triggered, this, &TForm1::AdHocFieldList1Click);
    connect(AddEditaTemplate1, &QAction::triggered, this, &TForm1::AddEditaTemplate1Click);
}

void TForm1::setUpKeyboard()
{
    // The frequent commands have keys of their own; the menu bar names them, since a bar entry shows no key.
    const struct {
        QAction* action;
        QKeySequence keys;
    } keys[] = {
        { Clear1, QKeySequence(Qt::CTRL | Qt::Key_L) },
        { Exit1, QKeySequence(Qt::CTRL | Qt::Key_Q) },
        { Save1, QKeySequence(Qt::CTRL | Qt::Key_S) },
        { SelectPt1, QKeySequence(Qt::CTRL | Qt::Key_F) },
        { Help1, QKeySequence(Qt::Key_F1) },
    };
    for (const auto& [action, sequence] : keys) {
        action->setShortcut(sequence);
        action->setShortcutContext(Qt::WindowShortcut);
        const QString tip
            = action->text().remove(u'&') + QStringLiteral(" (") + sequence.toString(QKeySequence::NativeText) + u')';
        action->setToolTip(tip);
        action->setStatusTip(tip);
    }
    // F10 puts the keyboard on the menu bar, as Alt alone does on Windows: the arrow keys move along it, Enter
    // chooses, Escape goes back to the field.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("menuKey"));
    connect(f10, &QShortcut::activated, this, [this] {
        mFocusBeforeMenu = focusWidget();
        menuBar()->setActiveAction(Clear1);
        menuBar()->setFocus(Qt::MenuBarFocusReason);
    });
    menuBar()->installEventFilter(this);
}

void TForm1::showStatus(const QString& text, int timeoutMs) { statusBar()->showMessage(text, timeoutMs); }

void TForm1::showGreeting(const QString& greeting)
{
    const QString line = greetingLine(greeting);
    // A widget of the status line rather than its message: a menu's hint or a refused key covers it for a moment
    // and it comes back. Failed attempts stay in view until the clerk's next command; a plain greeting fades.
    const bool attempts = line.contains(QLatin1String("unsuccessful"), Qt::CaseInsensitive);
    mGreeting->setText(line);
    mGreeting->setToolTip(greeting);
    mGreeting->show();
    if (attempts)
        mGreetingFade->stop();
    else
        mGreetingFade->start(kGreetingMs);
}

void TForm1::movedOn()
{
    statusBar()->clearMessage();
    mGreetingFade->stop();
    mGreeting->hide();
}

void TForm1::setWindowHeight(int height)
{
    // Never taller than the screen: the designed height is more than most screens show.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const int frame = std::max(frameGeometry().height() - geometry().height(), kTitleAllowance);
        height = std::min(height, screen->availableGeometry().height() - frame);
    }
    setFixedHeight(height);
    keepOnScreen();
}

void TForm1::FormCreate()
{
    platform::setHintHidePause(50000);
    mWorkspace.patientKey.clear();
    mWorkspace.currentFormName.clear();
    mMults.clear();
    mData.clear();
    // The window's own font would otherwise reach the menu bar, which has the menu font.
    menuBar()->setFont(platform::setMenuFont(QStringLiteral("Comic Sans MS"), 9));

    platform::ConnectionSettings settings;
    if (!platform::guard(
            this, [&] { settings = platform::findConnectionSettings(mArgs, platform::connectionPaths()); }))
        return;
    if (!settings.found) {
        platform::showMessage(platform::missingSettingsMessage(settings), this);
        mStartup = Startup::NoSettings;
        return;
    }

    bool notConnected = false;
    platform::guard(this, [&] {
        RPCBroker1.Server = settings.server.left(255);
        // A port no listener can have ends the start-up as an unreachable server does.
        try {
            RPCBroker1.ListenerPort = platform::portNumber(settings.port);
        } catch (const text::EConvertError&) {
            notConnected = true;
            return;
        }
        RPCBroker1.UseSecureConnection = settings.options.tls ? TSecure::secureTLS : TSecure::secureNone;
        RPCBroker1.TlsCaFile = settings.options.caFile;
        RPCBroker1.setClearParameters(true);
        RPCBroker1.setClearResults(true);
        QStringList result;
        try {
            // The clerk who cancels the sign-on wants the program gone, not a message about the server.
            if (!RPCBroker1.CreateContext(kContext) && mSignOn.cancelled()) {
                mStartup = Startup::SignOnCancelled;
                return;
            }
            result = rpc::regMain(RPCBroker1);
        } catch (const EBrokerError& e) {
            // A broker that never got connected is the fixed failure below; a connected one reports its error.
            if (RPCBroker1.Connected())
                throw;
            // Why a TLS link was refused (the certificate's name or chain) says more than the fixed message.
            if (RPCBroker1.UseSecureConnection == TSecure::secureTLS)
                platform::showError(QString::fromStdString(e.what()), this);
        }
        if (!RPCBroker1.Connected()) {
            notConnected = true;
            return;
        }
        const StartupValues values = readStartupLine(result);
        if (values.signedOff) {
            mWorkspace.managerLevel = 0;
            return;
        }
        mWorkspace.managerLevel = values.managerLevel;
        mWorkspace.defaultFormName = values.defaultFormName;
        mWorkspace.userKey = values.userKey;
        // mData takes the answer with the Forms menu it fills; after "0" or an unreadable line it stays empty.
        mData = result;
        fillFormsMenu(result, 2);
        SelectPt1->setEnabled(false);
        Utilities1->menuAction()->setEnabled(mWorkspace.managerLevel > 0);
        setWindowHeight(kStartupHeight);
    });
    if (notConnected) {
        platform::showMessage(
            QStringLiteral("Unable to connect to server %1 @ %2").arg(settings.server, shownPort(settings.port)), this);
        mStartup = Startup::NotConnected;
    }
    if (RPCBroker1.Connected()) {
        // The site's setting, else the server's own time-out for this user.
        const int idle
            = settings.options.idleSeconds > 0 ? settings.options.idleSeconds : RPCBroker1.userTimeoutSeconds();
        mIdleLock = new IdleLock(RPCBroker1, idle, this);
        mIdleLock->onSessionEnded = [] { QCoreApplication::exit(0); };
    }
}

void TForm1::fillFormsMenu(const QStringList& lines, int first)
{
    Forms1->clear();
    QSet<QChar> mnemonics;
    for (const FormItem& form : formItems(lines, first)) {
        // The caption shows the form name as the server wrote it, with a mnemonic of its own.
        QAction* item = Forms1->addAction(mnemonicCaption(form.caption, mnemonics));
        item->setObjectName(QStringLiteral("T%1").arg(form.line));
        item->setData(form.caption);
        connect(item, &QAction::triggered, this, [this, item] { FormClick(item); });
    }
}

void TForm1::FormClick(QObject* sender)
{
    platform::guard(this, [this, sender] { requestForm(sender); });
}

void TForm1::requestForm(QObject* sender)
{
    // A stray click on the window's surface re-requests the form: ask before typed changes are thrown away.
    if (hasChangedFields()
        && platform::askQuestion(kDiscardQuestion, this, platform::Answer::No) != platform::Answer::Yes)
        return;
    // Forms-menu items belong to the submenu; the window's own surface passes the window.
    if (const auto* item = qobject_cast<const QAction*>(sender); item && item->parent() == Forms1)
        mWorkspace.currentFormName = item->data().toString();
    const QStringList lines = rpc::newPt(RPCBroker1, mWorkspace.patientKey, mWorkspace.currentFormName);
    noteShown(fields::ShownPatient::Call::Form, lines);
    movedOn();
    // The controls of the form shown go first, so mData and the controls always describe the same form; the
    // patient stays, which is why the request carried the key.
    fields::clearWorkspace(mFieldHost, masterLB);
    mData = lines;
    GTF();
    sizeToFields();
    SelectPt1->setEnabled(true);
}

void TForm1::GTF()
{
    // A form is shown from here on (even a part of one): a patient can be chosen for it.
    SelectPt1->setEnabled(true);
    try {
        fields::GTF(mFieldHost, mData, masterLB, *this);
    } catch (...) {
        // The fields before a bad line stay built: they must show in the window as it is, which keeps its size.
        fitToFields(mFieldHost);
        throw;
    }
    showPending();
    focusFirstField();
}

void TForm1::focusFirstField()
{
    // Typing goes into the form at once, after a build as after a load.
    if (QWidget* box = fields::firstEntryBox(mFieldHost, masterLB))
        fields::focusQuietly(box);
}

void TForm1::buildField(const QString& caption, int multCount, const QString& descriptor, const QString& help,
    const QString& value, bool transparent, bool autoSize, const QString& prefix, int index, int top, int left)
{
    fields::buildField(mFieldHost, masterLB, *this, caption, multCount, descriptor, help, value, transparent, autoSize,
        prefix, index, top, left);
}

void TForm1::ColorText(QWidget* sender)
{
    platform::guard(this, [sender] { fields::colorText(sender); });
}

void TForm1::fieldExit(QLineEdit* sender) { goingPostal(sender); }

void TForm1::dateExit(QLineEdit* sender)
{
    platform::guard(this, [this, sender] {
        const int n = fields::fieldIndex(sender->objectName());
        if (n < 0 || n >= mData.size())
            return;
        const fields::FieldLine field = fields::parseFieldLine(mData.at(n));
        const std::optional<fields::DateEcho> echo = fields::dateEcho(field.caption,
            fields::isBirthDateField(field.fieldRef, field.descriptor), sender->text(), fmdate::localToday());
        if (echo)
            showStatus(echo->text);
    });
}

void TForm1::goingPostal(QLineEdit* postalField)
{
    platform::guard(this, [this, postalField] {
        const std::optional<QString> unfilled = fields::goingPostal(mFieldHost, mData, postalField, RPCBroker1);
        if (unfilled)
            showStatus(QStringLiteral("%1: %2. The address fields were left as they were.")
                           .arg(postalField->text(), unfilled->isEmpty() ? QStringLiteral("not found") : *unfilled));
    });
}

void TForm1::pointerFile(QLineEdit* sender)
{
    const QPointer<QLineEdit> box(sender);
    mEnters->enter(sender, [this, box] {
        platform::guard(this, [this, box] {
            if (box && mDialogs.referenceList)
                mDialogs.referenceList->requestFromMain(this, box, mData);
        });
    });
}

void TForm1::multipleField(QLineEdit* sender)
{
    const QPointer<QLineEdit> box(sender);
    mEnters->enter(sender, [this, box] {
        platform::guard(this, [this, box] {
            if (!box || !mDialogs.multipleInput)
                return;
            const int before = static_cast<int>(mMults.size());
            const QString key = pendingKey(box);
            mPending.sync(mMults);
            mDialogs.multipleInput->setWaitingEntries(mPending.linesFor(key, PendingLines::Kind::Entries));
            mDialogs.multipleInput->openFor(this, box, mData);
            mPending.noteAppended(key, PendingLines::Kind::Entries, before, mMults);
            showPending();
        });
    });
}

bool TForm1::toReferenceList(QLineEdit* sender)
{
    return mDialogs.referenceList && mDialogs.referenceList->takeKeyboardFrom(sender);
}

bool TForm1::referenceListKey(QLineEdit* sender, int key)
{
    return mDialogs.referenceList && mDialogs.referenceList->fieldKey(sender, key);
}

void TForm1::referenceListTyped(QLineEdit* sender)
{
    if (mDialogs.referenceList)
        mDialogs.referenceList->fieldTyped(sender);
}

void TForm1::insurForm(QLineEdit* sender)
{
    // The form appends its blocks to mMults; the field itself is not written.
    const QPointer<QLineEdit> box(sender);
    mEnters->enter(sender, [this, box] {
        platform::guard(this, [this, box] {
            if (!mDialogs.insurance)
                return;
            const int before = static_cast<int>(mMults.size());
            const QString key = box ? pendingKey(box) : QString();
            mDialogs.insurance->exec();
            // Its box stays empty: the note on it is what shows the policies waiting for the save.
            mPending.noteAppended(key, PendingLines::Kind::Policies, before, mMults);
            showPending();
        });
    });
}

void TForm1::SelectPt1Click()
{
    platform::guard(this, [this] {
        const QString shownLine = mWorkspace.patientLine;
        const bool chosen = mDialogs.selectPatient && mDialogs.selectPatient->exec() == QDialog::Accepted;
        movedOn();
        // Cancelling repeats the load of the patient held; with none held there is nothing to repeat.
        if (!chosen && mWorkspace.patientLine.isEmpty())
            return;
        // The load overwrites changed fields and empties mMults: each goes only when the clerk says so.
        if ((hasChangedFields()
                && platform::askQuestion(kDiscardQuestion, this, platform::Answer::No) != platform::Answer::Yes)
            || !fields::mayDropUnsavedLines(mMults, this)) {
            mWorkspace.patientLine = shownLine;
            return;
        }
        const fields::LoadPlan plan = fields::planLoad(mWorkspace.patientLine);
        mWorkspace.patientKey = plan.patientKey;
        mWorkspace.patientLine = plan.patientLine;
        setWindowTitle(patientCaption(plan.patientLine));
        patientChanged();
        const QStringList answer
            = rpc::getPatientData(RPCBroker1, mWorkspace.currentFormName, mWorkspace.patientKey, plan.clientName);
        noteShown(fields::ShownPatient::Call::PatientData, answer);
        fields::applyPatientData(mFieldHost, mData, mMults, answer);
        showPending();
        focusFirstField();
    });
}

void TForm1::Save1Click()
{
    platform::guard(this, [this] {
        const rpc::ListEntries list
            = fields::composeSaveList(mFieldHost, masterLB, mData, mMults, mWorkspace.patientKey);
        if (!reloadOnNewSession())
            return;
        // A new patient who may be on file already is asked about first; the form stays unless it was saved.
        const duplicates::SaveOutcome outcome = duplicates::saveCheckingDuplicates(RPCBroker1, list, this);
        movedOn();
        if (outcome.kind == duplicates::SaveOutcome::Kind::UseExisting)
            loadPatientLine(outcome.patientLine);
        if (outcome.kind != duplicates::SaveOutcome::Kind::Saved)
            return;
        const QStringList& answer = outcome.answer;
        platform::showMessage(fields::answerText(answer), this);
        clearWorkspace();
        NewPtClick();
    });
}

QString TForm1::patientCaption(const QString& patientLine) const
{
    // The title bar would cut a long caption at its end, where the name may stand: it is shortened here instead,
    // the name kept whole. The window manager's title font is not known; the bold program font stands for it.
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int room = frameGeometry().width() - kTitleBarControls;
    return fields::shortCaption(
        patientLine, [&](const QString& caption) { return metrics.horizontalAdvance(caption) <= room; });
}

void TForm1::loadPatientLine(const QString& patientLine)
{
    const fields::LoadPlan plan = fields::planLoad(patientLine);
    mWorkspace.patientKey = plan.patientKey;
    mWorkspace.patientLine = plan.patientLine;
    setWindowTitle(patientCaption(plan.patientLine));
    patientChanged();
    const QStringList answer
        = rpc::getPatientData(RPCBroker1, mWorkspace.currentFormName, mWorkspace.patientKey, plan.clientName);
    noteShown(fields::ShownPatient::Call::PatientData, answer);
    fields::applyPatientData(mFieldHost, mData, mMults, answer);
    showPending();
    focusFirstField();
}

void TForm1::noteShown(fields::ShownPatient::Call call, const QStringList& answer, const QStringList& fieldListLines)
{
    mShown = {};
    if (call == fields::ShownPatient::Call::None || mWorkspace.patientKey.isEmpty() || answer.isEmpty())
        return;
    mShown.call = call;
    mShown.formName = mWorkspace.currentFormName;
    mShown.patientKey = mWorkspace.patientKey;
    mShown.patientName = fields::planLoad(mWorkspace.patientLine).clientName;
    mShown.fieldListLines = fieldListLines;
    mShown.values = fields::shownValues(call, answer);
    mShown.session = RPCBroker1.sessionNumber();
}

bool TForm1::reloadOnNewSession()
{
    using Call = fields::ShownPatient::Call;
    if (mShown.call == Call::None || mShown.patientKey != mWorkspace.patientKey)
        return true;
    if (RPCBroker1.stillConnected() && RPCBroker1.sessionNumber() == mShown.session)
        return true;
    // The server refuses to change what its session never showed: the patient is loaded there again (which signs
    // on again when the line is down), the boxes left as the clerk typed them.
    QStringList answer;
    QString procedure;
    switch (mShown.call) {
    case Call::Form:
        procedure = QStringLiteral("QZ REG NEW PT");
        answer = rpc::newPt(RPCBroker1, mShown.patientKey, mShown.formName);
        break;
    case Call::PatientData:
        procedure = QStringLiteral("QZ REG GPD");
        answer = rpc::getPatientData(RPCBroker1, mShown.formName, mShown.patientKey, mShown.patientName);
        break;
    case Call::AdHoc:
        procedure = QStringLiteral("QZ REG AHF");
        answer = rpc::adHocFields(RPCBroker1, mShown.patientKey, mShown.fieldListLines);
        break;
    case Call::None:
        return true;
    }
    const QStringList now = fields::shownValues(mShown.call, answer);
    const QStringList changed = fields::changedMeanwhile(mFieldHost, masterLB, mData, mShown.values, now);
    if (changed.isEmpty()) {
        mShown.session = RPCBroker1.sessionNumber();
        return true;
    }
    // Someone else saved these fields while the line was down. The session now holds their values, so the save
    // would write over them: it stays here, and the next try finds the same difference.
    platform::showError(QStringLiteral("Not saved: %1 %2 changed by someone else while the connection to the server "
                                       "was down. Nothing was changed; what you typed is kept. Note it, then select "
                                       "the patient again to see what is on file.")
                            .arg(changed.join(QStringLiteral(", ")),
                                changed.size() == 1 ? QStringLiteral("was") : QStringLiteral("were")),
        this,
        QStringLiteral("After the connection was opened again, %1 gave other values for the changed fields than the "
                       "load before it.")
            .arg(procedure));
    return false;
}

void TForm1::Clear1Click()
{
    platform::guard(this, [this] {
        if (!mayDiscardWork())
            return;
        movedOn();
        clearWorkspace();
        // Nothing to load a patient into until a form is shown again.
        SelectPt1->setEnabled(false);
    });
}

void TForm1::clearWorkspace()
{
    fields::clearWorkspace(mFieldHost, masterLB);
    mData.clear();
    mWorkspace.patientLine.clear();
    mWorkspace.patientKey.clear();
    mShown = {};
    // Lines left by the multiple-field and insurance dialogs belong to the patient being cleared.
    mMults.clear();
    patientChanged();
    setWindowTitle(QString());
    mFieldHost->resize(0, 0);
    setWindowHeight(kClearedHeight);
}

void TForm1::showPending()
{
    mPending.sync(mMults);
    for (int n = 0; n < mData.size(); ++n) {
        if (auto* box = qobject_cast<QLineEdit*>(fields::findEntry(mFieldHost, n)))
            showPendingNote(box, mPending.noteFor(mData.at(n).section(u'^', 0, 1)));
    }
}

QString TForm1::pendingKey(const QLineEdit* box) const
{
    const int n = fields::fieldIndex(box->objectName());
    return n >= 0 && n < mData.size() ? mData.at(n).section(u'^', 0, 1) : QString();
}

void TForm1::patientChanged()
{
    if (mDialogs.insurance)
        mDialogs.insurance->emptyEntries();
}

void TForm1::NewPtClick()
{
    platform::guard(this, [this] {
        fields::clearWorkspace(mFieldHost, masterLB);
        mData.clear();
        mWorkspace.patientKey.clear();
        mWorkspace.patientLine.clear();
        mShown = {};
        patientChanged();
        mWorkspace.currentFormName = mWorkspace.defaultFormName;
        mData = rpc::newPt(RPCBroker1, mWorkspace.currentFormName);
        GTF();
        sizeToFields();
        mWorkspace.currentFormName.clear();
    });
}

void TForm1::Exit1Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event)
{
    bool mayClose = true;
    platform::guard(this, [&] { mayClose = mayDiscardWork(); });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

void TForm1::Help1Click()
{
    platform::guard(this, [] { platform::openUrl(platform::helpPageUrl(QStringLiteral("REROVA_ZQ_Help.html"))); });
}

void TForm1::AdHocFieldList1Click()
{
    platform::guard(this, [this] {
        TForm5* adHoc = mDialogs.adHocList;
        if (!adHoc)
            return;
        // The one-off form takes the place of the form shown: ask before typed changes are thrown away.
        if (hasChangedFields()
            && platform::askQuestion(QStringLiteral("Discard the changes made on this form?"), this)
                != platform::Answer::Yes)
            return;
        clearWorkspace();
        if (mDialogs.selectPatient)
            mDialogs.selectPatient->exec();
        setWindowTitle(mWorkspace.patientLine);
        const fields::LoadPlan plan = fields::planLoad(mWorkspace.patientLine);
        mWorkspace.patientKey = plan.patientKey;
        mWorkspace.patientLine = plan.patientLine;
        setWindowTitle(patientCaption(plan.patientLine));
        adHoc->placeBeside(this);
        adHoc->execShown();
        if (adHoc->closedByMenu())
            setWindowHeight(kClearedHeight);
        mData = adHoc->fieldLines();
        noteShown(fields::ShownPatient::Call::AdHoc, mData, adHoc->requestedLines());
        if (!mData.isEmpty()) {
            GTF();
            sizeToFields();
        }
    });
}

void TForm1::AddEditaTemplate1Click()
{
    platform::guard(this, [this] {
        if (!mDialogs.templates)
            return;
        connect(mDialogs.templates, &TForm6::formsMenuChanged, this, &TForm1::refreshFormsMenu, Qt::UniqueConnection);
        mDialogs.templates->execBeside(this);
    });
}

void TForm1::refreshFormsMenu(const QStringList& mainLines)
{
    // A signed-off or unreadable answer names no forms; the menu keeps what it had rather than going blank.
    if (mainLines.size() < 2 || mainLines.at(1) != QLatin1String("[FORMS]"))
        return;
    fillFormsMenu(mainLines, 2);
}

bool TForm1::hasChangedFields() const
{
    for (const QString& name : masterLB) {
        if (const auto* control = mFieldHost->findChild<QWidget*>(name); control && fields::isChanged(control))
            return true;
    }
    return false;
}

bool TForm1::hasUnsavedWork() const { return hasChangedFields() || !mMults.isEmpty(); }

bool TForm1::mayDiscardWork()
{
    return !hasUnsavedWork()
        || platform::askQuestion(kDiscardQuestion, this, platform::Answer::No) == platform::Answer::Yes;
}

void TForm1::sizeToFields()
{
    const QSize host = fitToFields(mFieldHost);
    const int hostWidth = host.width();
    const int hostHeight = host.height();

    // The status line sits under the fields and takes its share of the height. The menu bar takes what the window's
    // layout gives it, never less than its minimum: with the Windows style that is a pixel more than its size hint,
    // and the fields would scroll by that pixel.
    const QMenuBar* bar = menuBar();
    int barHeight = bar->heightForWidth(std::max(hostWidth, kMinimumWidth));
    if (barHeight < 0)
        barHeight = bar->sizeHint().height();
    barHeight = std::max({ barHeight, bar->minimumSizeHint().height(), bar->minimumHeight() });
    const int menuHeight = barHeight + statusBar()->sizeHint().height();
    int width = hostWidth;
    int height = menuHeight + hostHeight;
    int limit = height;
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        // Leave room for the title bar; the frame is not known before the window is shown.
        const int frame = std::max(frameGeometry().height() - geometry().height(), kTitleAllowance);
        limit = screen->availableGeometry().height() - frame;
    }
    if (height > limit) {
        height = limit;
        width += mScroll->verticalScrollBar()->sizeHint().width();
    }
    setFixedSize(std::max(width, kMinimumWidth), std::max(height, menuHeight + kFieldMargin));
    keepOnScreen();
}

void TForm1::keepOnScreen()
{
    // A window grown by a long form is moved up (never off the top), so its bottom rows and the status line
    // stay on the screen it opened on.
    const QScreen* screen = this->screen();
    if (!screen || !isVisible())
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.bottom() <= available.bottom() && frame.top() >= available.top())
        return;
    const int top = std::max(available.top(), available.bottom() + 1 - frame.height());
    move(frame.left(), top);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (mPlaced)
        return;
    mPlaced = true;
    // Centred again once the frame is known; afterwards it stays where the clerk puts it.
    centreOnDesktop();
}

void TForm1::centreOnDesktop()
{
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Escape on the menu bar (after F10) gives the keyboard back to the field it came from.
    if (watched == menuBar() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && menuBar()->hasFocus()) {
        menuBar()->setActiveAction(nullptr);
        if (mFocusBeforeMenu)
            mFocusBeforeMenu->setFocus(Qt::MenuBarFocusReason);
        else
            setFocus(Qt::MenuBarFocusReason);
        return true;
    }
    // The surface under the fields belongs to the window: a click there (not on a field's label, which also
    // passes its clicks up) is a click on the window.
    if (mScroll && (watched == mFieldHost || watched == mScroll->viewport())
        && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const auto* surface = static_cast<QWidget*>(watched);
        if (press->button() == Qt::LeftButton && !surface->childAt(press->position().toPoint())) {
            FormClick(this);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
