// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/upointerRef.h"

#include "dialogs/reflist_place.h"
#include "dialogs/uMFI.h"
#include "dialogs/workspace.h"
#include "fields/fieldline.h"
#include "platform/guard.h"
#include "rpc/regrpc.h"
#include "text/pieces.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {
constexpr int kHeight = 450;
constexpr double kOpacity = 235.0 / 255.0;

// The type descriptor of line n of a definition memo, for the box named "elbl" + n.
QString descriptorFor(const QLineEdit* edit, const QStringList& lines)
{
    const int n = fields::fieldIndex(edit->objectName());
    if (n < 0 || n >= lines.size())
        throw fields::FieldError(QStringLiteral("%1 has no field definition.").arg(edit->objectName()).toStdString());
    return text::piece(lines.at(n), u'^', 5);
}
} // namespace

ReferenceListBox::ReferenceListBox(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true); // long lists lay out at once
}

void ReferenceListBox::keyboardSearch(const QString& search)
{
    if (search.isEmpty())
        return;
    if (!mSinceKey.isValid() || mSinceKey.elapsed() > QApplication::keyboardInputInterval())
        mTyped.clear();
    mSinceKey.start();
    mTyped += search;
    for (int row = 0; row < count(); ++row) {
        if (item(row)->text().startsWith(mTyped, Qt::CaseInsensitive)) {
            setCurrentRow(row);
            scrollToItem(item(row), QAbstractItemView::PositionAtTop);
            return;
        }
    }
    // Nothing starts so: the selection stays where the last match put it.
}

void ReferenceListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit picked();
        return;
    }
    if (event->key() == Qt::Key_Escape) { // as the close box: nothing written, the rows kept
        window()->close();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void ReferenceListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit picked();
}

TForm3::TForm3(Workspace& workspace, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Reference List"));
    setWindowOpacity(kOpacity);
    setFixedSize(reflist::kMinWidth, kHeight);
    setAttribute(Qt::WA_ShowWithoutActivating);

    lbxReference = new ReferenceListBox(this);
    lbxReference->setObjectName(QStringLiteral("lbxReference"));
    QPalette pal = lbxReference->palette();
    pal.setColor(QPalette::Base, QColor(221, 231, 251));
    lbxReference->setPalette(pal);
    lbxReference->setFont(QFont(QStringLiteral("Verdana"), 8));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbxReference);
    connect(lbxReference, &ReferenceListBox::picked, this, &TForm3::pick);
    mListViewport = lbxReference->viewport();
    mListViewport->installEventFilter(this);

    if (parent) {
        const QRect main = parent->frameGeometry();
        move(main.left() + main.width() + 500, main.top() + main.height() - 400);
    }
}

TForm3::~TForm3() = default;

void TForm3::setPickTargets(QWidget* mainFields, TForm4* multipleDialog)
{
    mMainFields = mainFields;
    mMultipleDialog = multipleDialog;
}

void TForm3::requestFromMain(QWidget* mainWindow, QLineEdit* edit, const QStringList& mData)
{
    mWorkspace.refTargetForm = Workspace::kTargetMain;
    mWorkspace.refTargetName = edit->objectName();
    mRequestedMain = edit;
    const QString descriptor = descriptorFor(edit, mData);
    if (descriptor.isEmpty())
        return;
    const QStringList rows = rpc::pointerFile(*mWorkspace.broker, descriptor);
    const QRect main = mainWindow->frameGeometry();
    watchTarget(edit);
    showRows(rows, QPoint(main.left() + main.width() + 5, main.top() + 50), mainWindow);
}

void TForm3::requestFromDialog(QWidget* mainWindow, TForm4* dialog, QLineEdit* edit, const QStringList& subFields)
{
    mRequestedSub = edit;
    const QString descriptor = descriptorFor(edit, subFields);
    if (descriptor.isEmpty())
        return;
    mWorkspace.refTargetForm = Workspace::kTargetMultiple;
    const QStringList rows = rpc::pointerFile(*mWorkspace.broker, descriptor);
    const QRect box = dialog->frameGeometry();
    watchTarget(edit);
    showRows(rows, QPoint(box.left() + mainWindow->frameGeometry().width() - 250, box.top() + 50), dialog);
}

void TForm3::showRows(const QStringList& rows, const QPoint& topLeft, QWidget* asking)
{
    lbxReference->clear();
    lbxReference->resetSearch();
    lbxReference->addItems(rows);
    mAsking = asking ? asking->window() : nullptr;
    mKeyboardAsked = false;

    // As wide as the longest row needs, within limits; a row still too long shows its whole text as its tip.
    const QFontMetrics metrics(lbxReference->font());
    std::vector<int> widths;
    widths.reserve(static_cast<std::size_t>(rows.size()));
    int widest = 0;
    for (const QString& row : rows) {
        widths.push_back(metrics.horizontalAdvance(row));
        widest = std::max(widest, widths.back());
    }
    const int average = metrics.averageCharWidth();
    const int scrollBar = lbxReference->verticalScrollBar()->sizeHint().width();
    QScreen* screen = mAsking ? mAsking->screen() : this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect asked = mAsking ? mAsking->frameGeometry() : QRect();
    const QSize border = frameGeometry().size() - size(); // zero until first shown: the frame then comes later
    const int wanted = reflist::listWidth(widest, average, scrollBar);
    const QRect frame = reflist::placement(
        QRect(topLeft, QSize(wanted, kHeight) + border), reflist::kMinWidth + border.width(), asked, available);
    const int width = std::max(reflist::kMinWidth, frame.width() - border.width());
    setFixedSize(width, kHeight);
    const int room = reflist::textRoom(width, average, scrollBar);
    for (int row = 0; row < static_cast<int>(widths.size()); ++row) {
        if (widths[static_cast<std::size_t>(row)] > room)
            lbxReference->item(row)->setToolTip(rows.at(row));
    }
    move(frame.topLeft());
    show();
    // A modal dialog blocks every window that does not stand above it: the list stands above the window
    // that asked, so it stays usable while the multiple-field dialog is open.
    if (QWindow* own = windowHandle(); own && mAsking && mAsking->windowHandle())
        own->setTransientParent(mAsking->windowHandle());
    // Shown beside the field without taking the focus from it: the clerk tabbing through the form goes on to
    // the next field, or types the value; Down or a click in the list gives it the keyboard.
    raise();
}

bool TForm3::takeKeyboardFrom(const QLineEdit* box)
{
    if (!box || box != shownFor())
        return false;
    if (!lbxReference->currentItem() && lbxReference->count() > 0)
        lbxReference->setCurrentRow(0);
    mKeyboardAsked = true;
    activateWindow();
    raise();
    lbxReference->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TForm3::fieldKey(const QLineEdit* box, int key)
{
    if (!box || box != shownFor())
        return false;
    switch (key) {
    case Qt::Key_Down:
        return takeKeyboardFrom(box);
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QListWidgetItem* selected = lbxReference->currentItem();
        if (!selected || !selected->isSelected() || !selected->text().startsWith(box->text(), Qt::CaseInsensitive))
            return false;
        pick();
        return true;
    }
    case Qt::Key_Escape:
        hide(); // as the close box: nothing written, the rows kept
        return true;
    default:
        return false;
    }
}

void TForm3::fieldTyped(const QLineEdit* box)
{
    if (!box || box != shownFor())
        return;
    lbxReference->resetSearch();
    const QString typed = box->text();
    if (!typed.isEmpty()) {
        for (int row = 0; row < lbxReference->count(); ++row) {
            QListWidgetItem* item = lbxReference->item(row);
            if (item->text().startsWith(typed, Qt::CaseInsensitive)) {
                lbxReference->setCurrentItem(item);
                lbxReference->scrollToItem(item, QAbstractItemView::PositionAtTop);
                return;
            }
        }
    }
    // Nothing starts so: no row is chosen, so Enter leaves the typed text as it is.
    lbxReference->clearSelection();
    lbxReference->setCurrentItem(nullptr);
}

void TForm3::dismiss()
{
    if (!isVisible())
        return;
    lbxReference->clear();
    hide();
}

QLineEdit* TForm3::shownFor() const
{
    if (!isVisible())
        return nullptr;
    return mWorkspace.refTargetForm == Workspace::kTargetMultiple ? mRequestedSub.data() : mRequestedMain.data();
}

void TForm3::watchTarget(QLineEdit* box)
{
    if (mWatched && mWatched.data() != box)
        mWatched->removeEventFilter(this);
    mWatched = box;
    if (box)
        box->installEventFilter(this);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Hide && watched == mWatched.data()) {
        // The box was cleared, rebuilt or closed with its window: a list left open would serve nothing.
        dismiss();
    } else if (type == QEvent::MouseButtonPress && watched == mListViewport) {
        mKeyboardAsked = true; // the clerk clicked into the list
    } else if (type == QEvent::Show && watched->isWidgetType() && watched != this) {
        // A modal window in front of the one the list serves (the insurance form, a question, the patient
        // selection) blocks the list; it is closed rather than left stale behind it.
        const auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && window->isModal() && window != mAsking.data())
            dismiss();
    }
    return QWidget::eventFilter(watched, event);
}

void TForm3::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    qApp->installEventFilter(this);
}

void TForm3::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    qApp->removeEventFilter(this);
    if (isActiveWindow())
        QTimer::singleShot(0, this, [this] { giveBackKeyboard(); });
    mKeyboardAsked = false;
}

void TForm3::closeEvent(QCloseEvent* event)
{
    if (isActiveWindow())
        QTimer::singleShot(0, this, [this] { giveBackKeyboard(); });
    QWidget::closeEvent(event);
}

void TForm3::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isVisible() || !isActiveWindow() || mKeyboardAsked)
        return;
    // Activated without the clerk asking: shown (some window managers activate every new window) or another
    // window closed and the window manager chose this one. The keyboard goes back to the window it serves.
    // A click into the list activates it with the pointer on it; that is the clerk's choice.
    if (frameGeometry().contains(QCursor::pos())) {
        mKeyboardAsked = true;
        return;
    }
    QTimer::singleShot(0, this, [this] { giveBackKeyboard(); });
}

void TForm3::giveBackKeyboard()
{
    if (!mAsking || !mAsking->isVisible() || (isVisible() && mKeyboardAsked))
        return;
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != mAsking.data())
        return; // a dialog in front keeps the keyboard
    if (isVisible() && !isActiveWindow())
        return; // the clerk or the window manager moved on already
    mAsking->activateWindow();
}

QLineEdit* TForm3::targetBox() const
{
    QWidget* owner = nullptr;
    QString name;
    QLineEdit* requested = nullptr;
    if (mWorkspace.refTargetForm == Workspace::kTargetMain) {
        owner = mMainFields;
        name = mWorkspace.refTargetName;
        requested = mRequestedMain;
    } else if (mWorkspace.refTargetForm == Workspace::kTargetMultiple) {
        owner = mMultipleDialog;
        name = mMultipleDialog ? mMultipleDialog->refTargetName : QString();
        requested = mRequestedSub;
    }
    if (!owner || name.isEmpty())
        return nullptr;
    QLineEdit* box = owner->findChild<QLineEdit*>(name, Qt::FindDirectChildrenOnly);
    // Cleared names are emptied at once; a rebuilt form may reuse the name for another field's box.
    return box && box == requested ? box : nullptr;
}

void TForm3::pick()
{
    platform::guard(this, [&] {
        const QListWidgetItem* selected = lbxReference->currentItem();
        const QString row = selected && selected->isSelected() ? selected->text() : QString();
        // The list goes first: the box's change handler may open or move windows.
        lbxReference->clear();
        hide();
        if (QLineEdit* box = targetBox())
            box->setText(row);
    });
}
