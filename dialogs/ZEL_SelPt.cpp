// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/ZEL_SelPt.h"

#include "broker/trpcbroker.h"
#include "dialogs/selpt_logic.h"
#include "dialogs/selpt_tabdelegate.h"
#include "dialogs/workspace.h"
#include "platform/guard.h"
#include "platform/hints.h"
#include "platform/wiretext.h"
#include "rpc/regrpc.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kClientWidth = 645;
constexpr int kClientHeight = 501;
constexpr int kOpacity = 235;
const QColor kBackground(222, 231, 250);
const QColor kSilver(192, 192, 192);
const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);
// 3D light as the standard Windows scheme has it; Fusion's midlight is darker and makes the list look disabled.
const QColor k3DLight(227, 227, 227);

// The GO picture: a small green disc lettered GO.
QIcon goIcon(int side)
{
    QPixmap pixmap(side * 2, side * 2); // drawn at twice the size so it stays smooth on high-density screens
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(2, 2, pixmap.width() - 4, pixmap.height() - 4);
    QRadialGradient gradient(disc.center() - QPointF(disc.width() / 5, disc.height() / 5), disc.width() / 1.6);
    gradient.setColorAt(0, QColor(120, 220, 120));
    gradient.setColorAt(1, QColor(0, 128, 0));
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor(0, 90, 0), 2));
    painter.drawEllipse(disc);
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    font.setPixelSize(pixmap.height() * 2 / 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, QStringLiteral("GO"));
    painter.end();
    return QIcon(pixmap);
}

qreal averageCharWidth(const QFont& font)
{
    static const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return QFontMetricsF(font).horizontalAdvance(kAlphabet) / kAlphabet.size();
}

} // namespace

TForm2::TForm2(Workspace& workspace, QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Select Patient"));
    setFont(QFont(QStringLiteral("Verdana"), 8));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, kBlack);
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowOpacity(kOpacity / 255.0);

    createControls();
    clearDialog();
    placeBesideMainWindow();
}

TForm2::~TForm2() = default;

void TForm2::createControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 8);
    outer->setSpacing(6);

    mMenuBar = new QMenuBar(this);
    mMenuBar->setObjectName(QStringLiteral("MainMenu1"));
    mCancel = mMenuBar->addAction(QStringLiteral("Cancel"));
    mCancel->setObjectName(QStringLiteral("cANCEL1"));
    mClear = mMenuBar->addAction(QStringLiteral("Clear"));
    mClear->setObjectName(QStringLiteral("Clear1"));
    outer->setMenuBar(mMenuBar);
    connect(mCancel, &QAction::triggered, this, &TForm2::cANCEL1Click);
    connect(mClear, &QAction::triggered, this, &TForm2::Clear1Click);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    outer->addLayout(top);

    // Mode buttons in their frame, each search box on the row of its button.
    mFrame = new QGroupBox(QStringLiteral("Select Patient by"), this);
    mFrame->setObjectName(QStringLiteral("rgSelPtBy"));
    auto* grid = new QGridLayout(mFrame);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    auto addMode = [&](QRadioButton*& button, const char* name, const QString& caption, int row) {
        button = new QRadioButton(caption, mFrame);
        button->setObjectName(QLatin1String(name));
        grid->addWidget(button, row, 0);
    };
    // A "^" would cut the search string short on the server; it is refused where it is typed, with a word.
    auto* wireText = new platform::WireTextValidator(this);
    connect(wireText, &platform::WireTextValidator::refused, this, &TForm2::setNote);
    auto addBox = [&](QLineEdit*& box, const char* name, int row) {
        box = new QLineEdit(mFrame);
        box->setObjectName(QLatin1String(name));
        box->setMinimumWidth(190);
        box->setValidator(wireText);
        box->installEventFilter(this);
        grid->addWidget(box, row, 1);
        // Enter in a box searches in that box's mode, whichever mode was chosen before.
        QLineEdit* self = box;
        connect(box, &QLineEdit::returnPressed, this, [this, self] {
            mSearchMode = modeOf(self);
            checkModeButton(mSearchMode);
            iGoPtSelClick();
        });
    };
    addMode(mRbIdHrn, "rbIDHRN", QStringLiteral("ID/HRN"), 0);
    addMode(mRbName, "rbName", QStringLiteral("Last Name[,First...]"), 1);
    addMode(mRbDob, "rbDOB", QStringLiteral("Date of Birth"), 2);
    addMode(mRbPhone, "rbPhone", QStringLiteral("Phone #"), 3);
    addMode(mRbPrior, "rbSB", QStringLiteral("Prior Patient"), 4);
    addBox(mEIdHrn, "eIDHRN", 0);
    addBox(mEName, "eName", 1);
    addBox(mEDob, "eDOB", 2);
    addBox(mEPhone, "ePhone", 3);
    mRbPrior->installEventFilter(this);
    connect(mRbIdHrn, &QRadioButton::clicked, this, &TForm2::rbIDHRNClick);
    connect(mRbName, &QRadioButton::clicked, this, &TForm2::rbNameClick);
    connect(mRbDob, &QRadioButton::clicked, this, &TForm2::rbDOBClick);
    connect(mRbPhone, &QRadioButton::clicked, this, &TForm2::rbPhoneClick);
    connect(mRbPrior, &QRadioButton::clicked, this, &TForm2::rbSBClick);
    top->addWidget(mFrame);

    // Letter buttons in two rows beside the frame, GO below them.
    auto* side = new QVBoxLayout;
    side->setSpacing(6);
    auto* letters = new QGridLayout;
    letters->setSpacing(1);
    for (int i = 0; i < 26; ++i) {
        const QString letter(QChar(QLatin1Char('A').unicode() + i));
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("sb") + letter);
        button->setText(letter);
        button->setAutoRaise(true);
        button->setFixedSize(20, 22);
        // Clicked, never tabbed through: 26 stops between the search boxes and the results would bury them.
        button->setFocusPolicy(Qt::NoFocus);
        letters->addWidget(button, i / 13, i % 13);
        connect(button, &QToolButton::clicked, this, [this, letter] { AlphaList(letter); });
        mLetters.append(button);
    }
    side->addSpacing(8);
    side->addLayout(letters);
    mGo = new QToolButton(this);
    mGo->setObjectName(QStringLiteral("iGoPtSel"));
    mGo->setToolTip(QString());
    mGo->setIcon(goIcon(44));
    mGo->setIconSize(QSize(44, 44));
    mGo->setAutoRaise(true);
    mGo->setFocusPolicy(Qt::NoFocus); // a picture in the original; Enter in a box does the same
    mGo->setCursor(Qt::PointingHandCursor);
    connect(mGo, &QToolButton::clicked, this, &TForm2::iGoPtSelClick);
    side->addSpacing(10);
    side->addWidget(mGo, 0, Qt::AlignHCenter);
    side->addStretch(1);
    top->addLayout(side);

    // Results: tab-separated columns, flowing down and on into further columns.
    mClients = new ClientList(this);
    mClients->setObjectName(QStringLiteral("lbClients"));
    mClients->setSelectionMode(QAbstractItemView::SingleSelection);
    mClients->setFlow(QListView::TopToBottom);
    mClients->setWrapping(true);
    mClients->setResizeMode(QListView::Adjust);
    // Sideways a whole column at a time, so no column stands cut at the edge.
    mClients->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    mClients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette listPalette = mClients->palette();
    listPalette.setColor(QPalette::Base, k3DLight);
    listPalette.setColor(QPalette::Text, kBlack);
    mClients->setPalette(listPalette);
    mDelegate = new TabStopDelegate(mClients);
    mDelegate->setTabStops(selpt::tabStopsPixels(averageCharWidth(mClients->font())));
    mClients->setItemDelegate(mDelegate);
    mClients->installEventFilter(this);
    mClients->viewport()->installEventFilter(this);
    mNote = new QLabel(this);
    mNote->setObjectName(QStringLiteral("lblNote"));
    mNote->setStyleSheet(QStringLiteral("color: #a00000"));
    mHeader = new HeaderStrip(mClients, mDelegate, this);
    mHeader->setObjectName(QStringLiteral("lbClientsHeader"));
    outer->addWidget(mNote);
    auto* results = new QVBoxLayout;
    results->setSpacing(0); // the titles sit on the list
    results->addWidget(mHeader);
    results->addWidget(mClients, 1);
    outer->addLayout(results, 1);

    setTabOrder(mRbIdHrn, mEIdHrn);
    setTabOrder(mEIdHrn, mEName);
    setTabOrder(mEName, mEDob);
    setTabOrder(mEDob, mEPhone);
    setTabOrder(mEPhone, mClients);

    const int menuHeight = mMenuBar->sizeHint().height();
    setFixedSize(kClientWidth, kClientHeight + menuHeight);
}

void TForm2::placeBesideMainWindow()
{
    QWidget* main = parentWidget();
    if (!main)
        return;
    QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    move(selpt::placement(main->frameGeometry(), frameGeometry().size(), available));
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setNote(QString());
    // Ready for typing in the box of the mode in force (the name box for the prior patient, ID/HRN before any).
    QLineEdit* start = mEIdHrn;
    if (mSearchMode == selpt::kModeName || mSearchMode == selpt::kModePrior)
        start = mEName;
    else if (mSearchMode == selpt::kModeDob)
        start = mEDob;
    else if (mSearchMode == selpt::kModePhone)
        start = mEPhone;
    platform::guard(this, [&] { focusBox(start); });
    // The grey hint is selected, so the first key typed replaces it.
    start->selectAll();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && event->type() == QEvent::FocusIn) {
        // Focus coming back with the window (or after a menu or popup) is not the clerk entering the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
            platform::guard(this, [&] { boxEntered(box); });
    } else if (event->type() == QEvent::Enter && (box || watched == mRbPrior)) {
        platform::guard(this, [&] { pointedAt(static_cast<QWidget*>(watched)); });
    } else if (watched == mClients && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            lbClientsDblClick();
            return true;
        }
    } else if (watched == mClients && event->type() == QEvent::Resize) {
        fitColumns();
    } else if (watched == mClients->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The row under the pointer is the one chosen; a double-click beside the rows chooses nothing.
        if (QListWidgetItem* item = mClients->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            mClients->setCurrentItem(item);
            lbClientsDblClick();
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::rbIDHRNClick()
{
    platform::guard(this, [&] {
        focusBox(mEIdHrn);
        mSearchMode = selpt::kModeIdHrn;
    });
}

void TForm2::rbNameClick()
{
    platform::guard(this, [&] {
        focusBox(mEName);
        mSearchMode = selpt::kModeName;
    });
}

void TForm2::rbDOBClick()
{
    platform::guard(this, [&] {
        focusBox(mEDob);
        mSearchMode = selpt::kModeDob;
    });
}

void TForm2::rbPhoneClick()
{
    platform::guard(this, [&] {
        focusBox(mEPhone);
        mSearchMode = selpt::kModePhone;
    });
}

void TForm2::rbSBClick()
{
    platform::guard(this, [&] {
        focusBox(mEName);
        mSearchMode = selpt::kModePrior;
        modeSearch();
    });
}

void TForm2::iGoPtSelClick()
{
    platform::guard(this, [&] { modeSearch(); });
}

void TForm2::AlphaList(const QString& letter)
{
    platform::guard(this, [&] { letterSearch(letter); });
}

void TForm2::lbClientsDblClick()
{
    platform::guard(this, [&] { chooseSelectedRow(); });
}

void TForm2::Clear1Click()
{
    platform::guard(this, [&] { clearDialog(); });
}

void TForm2::cANCEL1Click()
{
    platform::guard(this, [&] { reject(); });
}

void TForm2::focusBox(QLineEdit* box)
{
    box->setFocus(Qt::TabFocusReason); // selects the text, so typing replaces a placeholder
    // In a window that is not active the focus event waits for activation, which is not an entry; enter now.
    if (!box->hasFocus())
        boxEntered(box);
}

int TForm2::modeOf(const QLineEdit* box) const
{
    if (box == mEName)
        return selpt::kModeName;
    if (box == mEDob)
        return selpt::kModeDob;
    if (box == mEPhone)
        return selpt::kModePhone;
    return selpt::kModeIdHrn;
}

void TForm2::checkModeButton(int mode)
{
    const std::pair<int, QRadioButton*> buttons[] = { { selpt::kModeIdHrn, mRbIdHrn }, { selpt::kModeName, mRbName },
        { selpt::kModeDob, mRbDob }, { selpt::kModePhone, mRbPhone }, { selpt::kModePrior, mRbPrior } };
    for (const auto& [value, button] : buttons) {
        if (value == mode)
            button->setChecked(true);
    }
}

void TForm2::setNote(const QString& text) { mNote->setText(text); }

void TForm2::boxEntered(QLineEdit* box)
{
    if (box == mEDob) {
        mSearchMode = selpt::kModeDob;
        mEDob->clear();
        setTextColour(mEDob, kBlue);
    } else {
        setTextColour(box, kBlack);
        // Still the grey hint: selected once the click that brought the focus has placed the cursor, so typing
        // replaces it.
        const selpt::SearchBoxes hints = selpt::placeholders();
        const QString hint = box == mEIdHrn ? hints.idHrn : box == mEName ? hints.name : hints.phone;
        if (box->text() == hint)
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
    }
}

void TForm2::pointedAt(QWidget* target)
{
    selpt::HintTarget which = selpt::HintTarget::Prior;
    if (target == mEIdHrn)
        which = selpt::HintTarget::IdHrn;
    else if (target == mEName)
        which = selpt::HintTarget::Name;
    else if (target == mEDob)
        which = selpt::HintTarget::Dob;
    else if (target == mEPhone)
        which = selpt::HintTarget::Phone;
    platform::setHint(target, selpt::hintText(which), selpt::hintSetting(which).showMs);
}

void TForm2::modeSearch()
{
    setNote(QString());
    const QString searchString
        = selpt::searchString(mSearchMode, { mEIdHrn->text(), mEName->text(), mEDob->text(), mEPhone->text() });
    const selpt::ModeSearchOutcome outcome = selpt::modeSearchOutcome(rpc::findPatients(broker(), searchString));
    switch (outcome.kind) {
    case selpt::ModeSearchOutcome::Kind::Choose:
        mWorkspace.patientLine = outcome.chosenLine;
        clearDialog();
        accept();
        break;
    case selpt::ModeSearchOutcome::Kind::Append:
        appendRows(outcome.rows);
        break;
    case selpt::ModeSearchOutcome::Kind::Nothing:
        setNote(QStringLiteral("No patient found"));
        break;
    }
}

void TForm2::letterSearch(const QString& letter)
{
    setNote(QString());
    resetList(); // emptied before the call, so a failed call leaves only the header row
    const QStringList rows = selpt::letterSearchRows(rpc::findPatientsByLetter(broker(), letter));
    appendRows(rows.mid(1));
    if (rows.size() <= 1)
        setNote(QStringLiteral("No patient found"));
}

void TForm2::chooseSelectedRow()
{
    const QList<QListWidgetItem*> selected = mClients->selectedItems();
    if (!selected.isEmpty())
        mWorkspace.patientLine = selected.front()->text();
    clearDialog();
    accept();
}

void TForm2::clearDialog()
{
    // Exclusive buttons cannot be unchecked one by one, so lift the exclusivity while doing it.
    for (QRadioButton* button : { mRbIdHrn, mRbName, mRbDob, mRbPhone, mRbPrior }) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    const selpt::SearchBoxes texts = selpt::placeholders();
    mEIdHrn->setText(texts.idHrn);
    mEName->setText(texts.name);
    mEDob->setText(texts.dob);
    mEPhone->setText(texts.phone);
    for (QLineEdit* box : { mEIdHrn, mEName, mEDob, mEPhone })
        setTextColour(box, kSilver);
    resetList();
    setNote(QString());
}

void TForm2::resetList()
{
    mClients->clear();
    mClients->addItem(selpt::headerRow());
    fitColumns();
}

void TForm2::fitColumns()
{
    // Each column as wide as its widest text (the titles included), each row as wide as its columns, and the
    // flowing columns of rows shared out over the list's width, so no text is cut.
    QFont bold = mClients->font();
    bold.setBold(true);
    const QFontMetricsF plain(mClients->font());
    const QFontMetricsF titles(bold);
    QVector<qreal> widest;
    for (int row = 0; row < mClients->count(); ++row) {
        const QStringList parts = mClients->item(row)->text().split(QLatin1Char('\t'));
        if (widest.size() < parts.size())
            widest.resize(parts.size());
        for (qsizetype part = 0; part < parts.size(); ++part)
            widest[part] = std::max(widest.at(part), (row == 0 ? titles : plain).horizontalAdvance(parts.at(part)));
    }
    const qreal gap = 2 * averageCharWidth(mClients->font());
    const QVector<qreal> stops = selpt::fittedTabStops(widest, gap);
    mDelegate->setTabStops(stops);
    const qreal textWidth = (stops.isEmpty() ? 0 : stops.back()) + (widest.isEmpty() ? 0 : widest.back());
    const int rowWidth = static_cast<int>(std::ceil(textWidth)) + 8; // the delegate's margins and a little air
    const int rowHeight = static_cast<int>(std::ceil(titles.height())) + 4;
    mClients->setGridSize(QSize(selpt::flowColumnWidth(mClients->viewport()->width(), rowWidth), rowHeight));
    if (mHeader)
        mHeader->update();
}

void TForm2::appendRows(const QStringList& rows)
{
    if (rows.isEmpty())
        return;
    const int first = mClients->count();
    mClients->addItems(rows);
    fitColumns();
    // Straight on to the first new row, so Enter or the arrow keys pick a patient without the mouse.
    mClients->setCurrentRow(first);
    mClients->scrollToItem(mClients->item(first));
    mClients->setFocus(Qt::OtherFocusReason);
}

TRPCBroker& TForm2::broker() const
{
    if (!mWorkspace.broker)
        throw EBrokerError("Not connected to the server.");
    return *mWorkspace.broker;
}

void TForm2::setTextColour(QLineEdit* box, const QColor& colour)
{
    QPalette pal = box->palette();
    pal.setColor(QPalette::Text, colour);
    box->setPalette(pal);
}
