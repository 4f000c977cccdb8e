// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/uMFI.h"

#include "broker/trpcbroker.h"
#include "dialogs/entry_logic.h"
#include "dialogs/onscreen.h"
#include "dialogs/upointerRef.h"
#include "dialogs/whiteon.h"
#include "dialogs/workspace.h"
#include "fields/entrywatch.h"
#include "fields/fieldediting.h"
#include "fields/fieldline.h"
#include "fields/formbuilder.h"
#include "platform/guard.h"
#include "platform/helppage.h"
#include "platform/hints.h"
#include "platform/modal.h"
#include "rpc/regrpc.h"
#include "text/pieces.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

constexpr int kWidth = 550;
constexpr int kHeight = 330;
constexpr int kTopFirst = 30;
constexpr int kRowHeight = 19;
constexpr int kLabelWidth = 175;
constexpr int kEntryLeft = 190;
constexpr int kEntryWidth = 200;
constexpr int kListHeight = 75;
constexpr int kFontPoints = 8;
constexpr double kOpacity = 235.0 / 255.0;
const QColor kBackground(78, 109, 237);
const QLatin1String kMarker("[New]");
constexpr int kLineRole = Qt::UserRole; // an entry row's line as it is sent; the row shows the clerk's reading

// One row of the entry list: the reading shown (whole in its tool tip), the line kept behind it.
void addEntryRow(QListWidget* list, const QString& reading, const QString& line)
{
    auto* item = new QListWidgetItem(reading, list);
    item->setToolTip(reading);
    item->setData(kLineRole, line);
}

// An edit box of a pointer sub-field: the clerk entering it asks for the reference list. Focus that comes
// back with the dialog (after a pick) or goes to a popup is no entry.
class SubFieldEdit : public QLineEdit {
public:
    SubFieldEdit(QWidget* parent, std::function<void(QLineEdit*)> onEnter)
        : QLineEdit(parent)
        , mOnEnter(std::move(onEnter))
    {
        fields::watchWindowFocus();
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        // A row being destroyed has lost its name already.
        if (mOnEnter && !objectName().isEmpty() && fields::enteredByClerk(this, event->reason()))
            mOnEnter(this);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        fields::noteFocusOut(this, event->reason());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Down, Enter and Esc in a pointer sub-field act on its reference list while it is shown for the box;
        // Esc then closes only the list, not the dialog.
        const int key = event->key();
        const bool listKey = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape);
        if (mOnEnter && mListKey && listKey && mListKey(this, key))
            return;
        QLineEdit::keyPressEvent(event);
    }

public:
    std::function<bool(QLineEdit*, int)> mListKey;

private:
    std::function<void(QLineEdit*)> mOnEnter;
};

QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption, int left)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus); // a flat button never takes the focus from the entry being typed
    // White on the dialog's blue, also under the mouse (the style's own hover panel is light).
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: 1px solid transparent; }"
                       "QToolButton:hover { border-color: white; background: rgba(255, 255, 255, 40); }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 40); }"));
    button->setGeometry(left, 4, 64, 22);
    return button;
}

// The keyboard goes to the first sub-field, so the clerk can type the next entry at once: the focused row may
// have just been destroyed, and the entry list comes first in the tab order. At the opening a pointer sub-field
// is left alone: focus arriving with the window would enter it and ask for its list before the clerk did.
void focusFirstEntry(QWidget* dialog, const QStringList& names, bool intoPointer)
{
    for (const QString& name : names) {
        QWidget* control = dialog->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QComboBox*>(control))
            continue;
        const auto* sub = dynamic_cast<SubFieldEdit*>(control);
        if (intoPointer || !sub || !sub->mListKey)
            control->setFocus(Qt::OtherFocusReason);
        return;
    }
}

} // namespace

TForm4::TForm4(Workspace& workspace, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Multiple Field Input"));
    setWindowOpacity(kOpacity);
    paintWhiteOn(this, kBackground);
    setFont(QFont(QStringLiteral("Verdana"), kFontPoints));

    // The buttons take no focus, so their mnemonics (Alt+A, Alt+C, Alt+F, Alt+H) are the keyboard's way to them.
    sbAdd = flatButton(this, "sbAdd", QStringLiteral("&Add"), 8);
    sbCancel = flatButton(this, "sbCancel", QStringLiteral("&Cancel"), 76);
    sbFinished = flatButton(this, "sbFinished", QStringLiteral("&Finished"), 144);
    sbHelp = flatButton(this, "sbHelp", QStringLiteral("&Help"), 212);
    connect(sbAdd, &QToolButton::clicked, this, &TForm4::sbAddClick);
    connect(sbCancel, &QToolButton::clicked, this, &TForm4::sbCancelClick);
    connect(sbFinished, &QToolButton::clicked, this, &TForm4::sbFinishedClick);
    connect(sbHelp, &QToolButton::clicked, this, &TForm4::sbHelpClick);

    lblLE = new QLabel(QStringLiteral("Last Entry(s)"), this);
    lblLE->setObjectName(QStringLiteral("lblLE"));
    lblLE->setAlignment(Qt::AlignCenter);

    lbxLastEntry = new QListWidget(this);
    lbxLastEntry->setObjectName(QStringLiteral("lbxLastEntry"));
    lbxLastEntry->setFont(QFont(QStringLiteral("Calibri"), 8));
    QPalette listPal = lbxLastEntry->palette();
    listPal.setColor(QPalette::Base, QColor(227, 227, 227)); // the 3D light colour
    listPal.setColor(QPalette::Text, Qt::black);
    lbxLastEntry->setPalette(listPal);
    // One entry per row, read from the top; a row wider than the list scrolls sideways and shows whole as its tip.
    lbxLastEntry->setUniformItemSizes(true);
    lbxLastEntry->setAccessibleName(QStringLiteral("Last entries"));
    // A double-click anywhere in the list, on a row or not.
    lbxLastEntry->viewport()->installEventFilter(this);

    fitToRows();
}

TForm4::~TForm4() = default;

void TForm4::setReferenceList(TForm3* referenceList) { mReferenceList = referenceList; }

void TForm4::fitToRows()
{
    // The designed size holds eleven rows; a multiple with more sub-fields grows the dialog so none hides
    // behind the entry list.
    const int rowsBottom = kTopFirst + kRowHeight * static_cast<int>(mMultfield.size()) + 8;
    const int labelHeight = lblLE->sizeHint().height();
    const int height = std::max(kHeight, rowsBottom + labelHeight + kListHeight);
    setFixedSize(kWidth, height);
    lbxLastEntry->setGeometry(0, height - kListHeight, kWidth, kListHeight);
    lblLE->setGeometry(0, height - kListHeight - labelHeight, kWidth, labelHeight);
}

void TForm4::openFor(QWidget* mainWindow, QLineEdit* box, const QStringList& mData)
{
    mWorkspace.refTargetName = box->objectName();
    const int n = fields::fieldIndex(box->objectName());
    if (n < 0 || n >= mData.size())
        throw fields::FieldError(QStringLiteral("%1 has no field definition.").arg(box->objectName()).toStdString());
    const QString& line = mData.at(n);
    const QString caption = text::piece(line, u'^', 1);
    const QString fieldRef = text::piece(line, u'^', 2);
    mWorkspace.refTargetForm = Workspace::kTargetMultiple;
    mWorkspace.multFieldKey = caption + u'^' + fieldRef;
    mMultfield = rpc::multipleFields(*mWorkspace.broker, fieldRef, mWorkspace.patientKey, mWorkspace.currentFormName);
    setWindowTitle(QStringLiteral("Multiple Field Input: ") + caption);
    const QRect main = mainWindow->frameGeometry();
    mHandedBack = 0;
    FormShow();
    mWaiting.clear(); // shown; the next opening says again what waits
    placeOnScreen(this, QPoint(main.left() + main.width() / 2 + 5, main.top() + main.height() / 3));

    QPointer<QLineEdit> target(box);
    exec();

    if (target)
        handBack(target);
}

void TForm4::handBack(QLineEdit* box)
{
    // Only lines that this opening appended speak for the box; otherwise it keeps what it showed.
    if (mHandedBack == 0 || !mWorkspace.mults || mWorkspace.mults->isEmpty())
        return;
    box->setText(entry::handBackValue(mWorkspace.mults->last()));
    fields::setBackground(box, fields::kSkyBlue);
}

void TForm4::FormShow()
{
    lbxLastEntry->clear();
    mMarkerRow = -1;
    platform::setHintHidePause(50000);
    destroyRows();
    try {
        mGTF();
        focusFirstEntry(this, lbxmMaster, false);
        const QStringList stored
            = rpc::multipleEntries(*mWorkspace.broker, text::piece(mWorkspace.multFieldKey, u'^', 1),
                text::piece(mWorkspace.multFieldKey, u'^', 2), mWorkspace.patientKey);
        showStoredEntries(stored);
    } catch (...) {
        destroyRows();
        lbxLastEntry->clear();
        throw;
    }
}

void TForm4::showStoredEntries(const QStringList& answer)
{
    // The rows are cut first, so a short line adds none of them and no marker.
    QStringList rows;
    QStringList readings;
    rows.reserve(answer.size());
    readings.reserve(answer.size());
    for (const QString& line : answer) {
        rows << entry::storedEntryRow(line);
        readings << entry::storedEntryReading(line, mMultfield);
    }
    for (int i = 0; i < rows.size(); ++i)
        addEntryRow(lbxLastEntry, readings.at(i), rows.at(i));
    for (const QString& line : mWaiting)
        addEntryRow(lbxLastEntry, QStringLiteral("To save: ") + entry::entryReading(line), line);
    mMarkerRow = lbxLastEntry->count();
    addEntryRow(lbxLastEntry, kMarker, kMarker);
}

void TForm4::mGTF()
{
    fitToRows();
    for (int i = 0; i < mMultfield.size(); ++i) {
        const QString& line = mMultfield.at(i);
        const QString caption = text::piece(line, u'^', 1);
        text::piece(line, u'^', 2); // the field reference must be there, as Add reads it
        const QString value = text::piece(line, u'^', 3);
        const QString help = fields::hintText(text::piece(line, u'^', 4));
        const QString descriptor = text::piece(line, u'^', 5);
        buildField(caption, 0, descriptor, help, value, false, false, QStringLiteral("lbl"), i,
            kTopFirst + kRowHeight * i, fields::kLabelLeft);
    }
}

void TForm4::buildField(const QString& caption, int multCount, const QString& descriptor, const QString& help,
    const QString& value, bool transparent, bool autoSize, const QString& prefix, int index, int top, int left)
{
    Q_UNUSED(multCount); // sub-fields have no multiple, insurance or postal handlers
    const QString number = QString::number(index);
    QFont font(QStringLiteral("Verdana"), kFontPoints);

    auto* label = new QLabel(this);
    label->setObjectName(prefix + number);
    label->setTextFormat(Qt::PlainText);
    label->setText(caption);
    label->setFont(font);
    label->setAutoFillBackground(!transparent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int labelHeight = autoSize ? label->sizeHint().height() : QFontMetrics(font).height() + 2;
    label->setGeometry(left, top, kLabelWidth, labelHeight);
    label->show();
    lbxmMaster << label->objectName();

    const QString entryName = QLatin1String("e") + prefix + number;
    QPalette black = palette();
    black.setColor(QPalette::Text, Qt::black);
    const fields::EntryKind kind = fields::entryKind(descriptor);
    if (kind == fields::EntryKind::Combo) {
        const QStringList entries = fields::pickList(descriptor);
        auto* combo = new QComboBox(this);
        combo->setObjectName(entryName);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setFont(font);
        combo->setPalette(black);
        combo->addItems(entries);
        const int match = combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
        combo->setCurrentIndex(match);
        if (match < 0)
            combo->setEditText(value);
        combo->setValidator(fields::entryValidator(this));
        combo->setToolTip(fields::toolTipFor(help));
        combo->setGeometry(kEntryLeft, top - 3, kEntryWidth, combo->sizeHint().height());
        connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [this, combo] { ColorText(combo); });
        connect(combo, qOverload<int>(&QComboBox::activated), combo, [this, combo] { ColorText(combo); });
        combo->show();
        lbxmMaster << entryName;
    } else if (kind == fields::EntryKind::Edit) {
        std::function<void(QLineEdit*)> onEnter;
        if (descriptor.contains(u'('))
            onEnter = [this](QLineEdit* edit) {
                const QPointer<QLineEdit> box(edit);
                enters()->enter(edit, [this, box] {
                    if (box)
                        pointerFile(box);
                });
            };
        auto* edit = new SubFieldEdit(this, onEnter);
        if (onEnter) {
            edit->mListKey
                = [this](QLineEdit* box, int key) { return mReferenceList && mReferenceList->fieldKey(box, key); };
            connect(edit, &QLineEdit::textEdited, edit, [this, edit] {
                if (mReferenceList)
                    mReferenceList->fieldTyped(edit);
            });
        }
        edit->setObjectName(entryName);
        edit->setFont(font);
        edit->setPalette(black);
        edit->setText(value); // before the change handler: a fresh row carries no mark
        edit->setValidator(fields::entryValidator(this));
        edit->setGeometry(kEntryLeft, top - 2, kEntryWidth, edit->sizeHint().height());
        connect(edit, &QLineEdit::textChanged, edit, [this, edit] { ColorText(edit); });
        edit->setToolTip(fields::toolTipFor(help));
        edit->show();
        lbxmMaster << entryName;
    }
}

void TForm4::ColorText(QWidget* sender)
{
    platform::guard(this, [&] { fields::colorText(sender); });
}

fields::EnterQueue* TForm4::enters()
{
    if (!mEnters) {
        mEnters = new fields::EnterQueue(this, [this] { return mWorkspace.broker && mWorkspace.broker->busy(); });
        if (mWorkspace.broker)
            connect(
                mWorkspace.broker, &TRPCBroker::busyChanged, mEnters,
                [this](bool busy) {
                    if (!busy)
                        mEnters->callEnded();
                },
                Qt::QueuedConnection);
    }
    return mEnters;
}

void TForm4::pointerFile(QLineEdit* sender)
{
    platform::guard(this, [&] {
        refTargetName = sender->objectName();
        if (mReferenceList)
            mReferenceList->requestFromDialog(
                parentWidget() ? parentWidget()->window() : this, this, sender, mMultfield);
    });
}

void TForm4::sbAddClick()
{
    platform::guard(this, [&] {
        QList<entry::RegistryItem> registry;
        for (const QString& name : lbxmMaster) {
            QWidget* control = findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
            if (!control)
                continue;
            entry::RegistryItem item;
            if (auto* label = qobject_cast<QLabel*>(control)) {
                item.kind = entry::RegistryItem::Kind::Label;
                item.text = label->text();
            } else if (qobject_cast<QComboBox*>(control)) {
                item.kind = entry::RegistryItem::Kind::Combo;
                item.text = fields::entryText(control);
                item.changed = fields::isChanged(control);
            } else if (qobject_cast<QLineEdit*>(control)) {
                item.kind = entry::RegistryItem::Kind::Edit;
                item.text = fields::entryText(control);
                item.changed = fields::isChanged(control);
            } else {
                continue;
            }
            registry << item;
        }
        const QString line = entry::multipleEntryLine(registry, mMultfield);
        addEntryRow(lbxLastEntry, entry::entryReading(line), line);
        lbxLastEntry->scrollToItem(lbxLastEntry->item(lbxLastEntry->count() - 1));
        destroyRows();
        mGTF();
        focusFirstEntry(this, lbxmMaster, true);
    });
}

void TForm4::sbFinishedClick()
{
    platform::guard(this, [&] {
        // The new entries are the rows after the marker that this showing added, whatever the stored rows say.
        QStringList added;
        if (mMarkerRow >= 0) {
            for (int row = mMarkerRow + 1; row < lbxLastEntry->count(); ++row)
                added << lbxLastEntry->item(row)->data(kLineRole).toString();
        }
        if (mWorkspace.mults)
            *mWorkspace.mults << added;
        mHandedBack = static_cast<int>(added.size());
        destroyRows();
        lbxLastEntry->clear();
        mMarkerRow = -1;
        accept();
    });
}

void TForm4::sbCancelClick()
{
    platform::guard(this, [&] {
        destroyRows();
        mMultfield.clear();
        mHandedBack = 0;
        mMarkerRow = -1;
        QDialog::reject();
    });
}

bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbxLastEntry->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        lbxLastEntryDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm4::reject() { sbCancelClick(); }

void TForm4::sbHelpClick()
{
    platform::guard(this, [&] {
        platform::openUrl(
            platform::helpPageUrl(QStringLiteral("REROVA_QZ_Help.html"), QStringLiteral("name=%22Mult%22")));
    });
}

void TForm4::lbxLastEntryDblClick()
{
    platform::guard(this, [&] { platform::showMessage(mWorkspace.currentFormName, this); });
}

void TForm4::destroyRows() { fields::clearWorkspace(this, lbxmMaster); }
