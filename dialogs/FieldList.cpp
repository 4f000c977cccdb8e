// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/FieldList.h"

#include "broker/trpcbroker.h"
#include "dialogs/listmoves.h"
#include "dialogs/onscreen.h"
#include "dialogs/whiteon.h"
#include "dialogs/workspace.h"
#include "platform/guard.h"
#include "platform/helppage.h"
#include "platform/hints.h"
#include "platform/modal.h"
#include "rpc/regrpc.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 668;
constexpr int kClientHeight = 644;
constexpr int kOpacity = 240;
constexpr int kMainHeightAbove = 125;
const QColor kBackground(106, 81, 225);

QFont headingFont()
{
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

struct ButtonHint {
    const char* name;
    const char* text;
    int hidePauseMs;
};

const ButtonHint kHints[] = {
    { "sbMSelect", "Move selected source fields to target area", 100000 },
    { "sbSelectAll", "Move all source fields to target area (not a good idea...see Help)", 100000 },
    { "sbDeleteTarget", "Deletes selected fields from the Target area only", 100000 },
    { "sbMoveUp", "Move selected field up one step", 5000 },
    { "sbMoveDown", "Move selected field down 1 step", 5000 },
};

} // namespace

TForm5::TForm5(Workspace& workspace, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("AD HOC FIELD SELECTION"));
    paintWhiteOn(this, kBackground);
    setWindowOpacity(kOpacity / 255.0);
    createControls();
}

TForm5::~TForm5() = default;

void TForm5::createControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    f5Main = new QMenuBar(this);
    f5Main->setObjectName(QStringLiteral("f5Main"));
    // The bar keeps the light menu colours: white captions belong to the buttons of the window only.
    f5Main->setPalette(QPalette());
    QAction* cancel = f5Main->addAction(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("Cancel1"));
    FieldGroup1 = f5Main->addMenu(QStringLiteral("Field Group"));
    FieldGroup1->setObjectName(QStringLiteral("FieldGroup1"));
    FieldGroup1->menuAction()->setObjectName(QStringLiteral("FieldGroup1"));
    QAction* finished = f5Main->addAction(QStringLiteral("Finished"));
    finished->setObjectName(QStringLiteral("Finished1"));
    QMenu* sort = f5Main->addMenu(QStringLiteral("sort"));
    sort->setObjectName(QStringLiteral("sort1"));
    sort->menuAction()->setObjectName(QStringLiteral("sort1"));
    QAction* alphabetical = sort->addAction(QStringLiteral("Alphabetical"));
    alphabetical->setObjectName(QStringLiteral("Alphabetical1"));
    QAction* byNumber = sort->addAction(QStringLiteral("Field #"));
    byNumber->setObjectName(QStringLiteral("Field1"));
    QAction* help = f5Main->addAction(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("hELP1"));
    layout->setMenuBar(f5Main);
    connect(cancel, &QAction::triggered, this, &TForm5::Cancel1Click);
    connect(finished, &QAction::triggered, this, &TForm5::Finished1Click);
    connect(alphabetical, &QAction::triggered, this, &TForm5::Alphabetical1Click);
    connect(byNumber, &QAction::triggered, this, &TForm5::Field1Click);
    connect(help, &QAction::triggered, this, &TForm5::hELP1Click);

    mClient = new QWidget(this);
    mClient->setObjectName(QStringLiteral("clientArea"));
    mClient->setFixedSize(kClientWidth, kClientHeight);
    layout->addWidget(mClient);

    auto addLabel = [this](const char* name, const QString& caption, const QRect& place) {
        auto* label = new QLabel(caption, mClient);
        label->setObjectName(QLatin1String(name));
        label->setFont(headingFont());
        label->setGeometry(place);
        return label;
    };
    addLabel("Label1", QStringLiteral("Source"), QRect(112, 8, 60, 16));
    addLabel("Label2", QStringLiteral("Target"), QRect(464, 10, 60, 16));

    auto addList = [this](const char* name, int left) {
        auto* list = new QListWidget(mClient);
        list->setObjectName(QLatin1String(name));
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setGeometry(left, 32, 300, 584);
        list->setPalette(QPalette());
        return list;
    };
    lbxFieldSource = addList("lbxFieldSource", 8);
    lbxFieldTarget = addList("lbxFieldTarget", 359);
    // A double-click on a field does what ">" does, as in the template window.
    connect(lbxFieldSource, &QListWidget::itemDoubleClicked, this, &TForm5::sbMSelectClick);
    lbxFieldSource->installEventFilter(this); // and so does Enter on it

    sbMSelect = addButton("sbMSelect", QStringLiteral(">"), 314, 224);
    sbSelectAll = addButton("sbSelectAll", QStringLiteral(">>"), 314, 252);
    sbDeleteTarget = addButton("sbDeleteTarget", QStringLiteral("Del>"), 314, 280);
    QLabel* sep = addLabel("lblSep", QStringLiteral("-------"), QRect(314, 308, 42, 13));
    sep->setFont(QFont(QStringLiteral("Verdana"), 8));
    sbMoveUp = addButton("sbMoveUp", QStringLiteral("Up"), 314, 327);
    sbMoveDown = addButton("sbMoveDown", QStringLiteral("Dn"), 314, 355);
    connect(sbMSelect, &QPushButton::clicked, this, &TForm5::sbMSelectClick);
    connect(sbSelectAll, &QPushButton::clicked, this, &TForm5::sbSelectAllClick);
    connect(sbDeleteTarget, &QPushButton::clicked, this, &TForm5::sbDeleteTargetClick);
    connect(sbMoveUp, &QPushButton::clicked, this, &TForm5::sbMoveUpClick);
    connect(sbMoveDown, &QPushButton::clicked, this, &TForm5::sbMoveDownClick);
}

QPushButton* TForm5::addButton(const char* name, const QString& caption, int left, int top)
{
    auto* button = new QPushButton(caption, mClient);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setFont(headingFont());
    button->setGeometry(left, top, 39, 22);
    button->setAutoDefault(false);
    styleFlatButton(button);
    button->installEventFilter(this);
    return button;
}

TRPCBroker& TForm5::broker() const { return *mWorkspace.broker; }

void TForm5::placeBeside(const QWidget* mainWindow)
{
    if (!mainWindow)
        return;
    const QRect frame = mainWindow->frameGeometry();
    // A main window near the screen's edge must not push the lists off it; the size is known before the first showing.
    adjustSize();
    placeOnScreen(this, QPoint(frame.left() + frame.width() / 2, frame.top() - kMainHeightAbove));
}

int TForm5::execShown()
{
    mClosedByMenu = false;
    mFieldLines.clear();
    setWindowTitle(QStringLiteral("AD HOC FIELD SELECTION"));
    if (!platform::guard(this, [this] { FormShow(); }))
        return QDialog::Rejected;
    return exec();
}

void TForm5::FormShow()
{
    const QStringList groups = rpc::groupList(broker());
    FieldGroup1->clear();
    for (const QString& group : groups) {
        // "&" would turn into a shortcut mark; the group goes back to the server as it came.
        QAction* item = FieldGroup1->addAction(QString(group).replace(QLatin1Char('&'), QLatin1String("&&")));
        item->setData(group);
        connect(item, &QAction::triggered, this, [this, group] { f5FormClick(group); });
    }
    listmoves::setLines(lbxFieldSource, rpc::fieldsByGroup(broker(), QString()));
}

QString TForm5::replaceTargetQuestion(const QString& group)
{
    return QStringLiteral("The target list holds fields you chose. Replace them with the fields of the %1 group?")
        .arg(group);
}

void TForm5::f5FormClick(const QString& group)
{
    platform::guard(this, [this, group] {
        // Lines moved in by hand would go without a word; the lines of the group chosen before may go.
        const QStringList target = listmoves::lines(lbxFieldTarget);
        if (!target.isEmpty() && target != mGroupLines
            && platform::askQuestion(replaceTargetQuestion(group), this, platform::Answer::No) != platform::Answer::Yes)
            return;
        // Asked first, replaced after: a failed call leaves the list as it was.
        const QStringList fields = rpc::fieldsByGroup(broker(), group);
        lbxFieldTarget->clear();
        lbxFieldTarget->addItems(fields);
        mGroupLines = fields;
    });
}

void TForm5::sbMSelectClick()
{
    platform::guard(this, [this] { listmoves::appendSelected(lbxFieldSource, lbxFieldTarget); });
}

void TForm5::sbSelectAllClick()
{
    platform::guard(this, [this] { lbxFieldTarget->addItems(listmoves::lines(lbxFieldSource)); });
}

void TForm5::sbDeleteTargetClick()
{
    platform::guard(this, [this] { listmoves::removeSelected(lbxFieldTarget); });
}

void TForm5::sbMoveUpClick()
{
    platform::guard(this, [this] { listmoves::moveSelectedUp(lbxFieldTarget); });
}

void TForm5::sbMoveDownClick()
{
    platform::guard(this, [this] { listmoves::moveSelectedDown(lbxFieldTarget); });
}

void TForm5::Finished1Click()
{
    platform::guard(this, [this] {
        const QStringList target = listmoves::lines(lbxFieldTarget);
        const QStringList reply = rpc::adHocFields(broker(), mWorkspace.patientKey, target);
        if (reply.isEmpty())
            platform::showMessage(QStringLiteral("Field info not found"), this);
        cancel();
        mFieldLines = reply;
        mRequestedLines = target;
    });
}

void TForm5::Cancel1Click()
{
    platform::guard(this, [this] {
        mFieldLines.clear();
        cancel();
    });
}

void TForm5::cancel()
{
    lbxFieldTarget->clear();
    mGroupLines.clear();
    lbxFieldSource->clear();
    mClosedByMenu = true;
    done(QDialog::Rejected);
}

void TForm5::Alphabetical1Click()
{
    platform::guard(this, [this] {
        listmoves::setLines(
            lbxFieldSource, listmoves::sortedFieldList(listmoves::lines(lbxFieldSource), listmoves::FieldOrder::Name));
    });
}

void TForm5::Field1Click()
{
    platform::guard(this, [this] {
        listmoves::setLines(lbxFieldSource,
            listmoves::sortedFieldList(listmoves::lines(lbxFieldSource), listmoves::FieldOrder::Number));
    });
}

void TForm5::hELP1Click()
{
    platform::guard(this, [] { platform::openUrl(platform::helpPageUrl(QStringLiteral("REROVA_ZQ_FieldList.html"))); });
}

bool TForm5::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbxFieldSource && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            sbMSelectClick();
            return true;
        }
    }
    if (event->type() == QEvent::Enter) {
        for (const ButtonHint& hint : kHints) {
            if (watched->objectName() == QLatin1String(hint.name)) {
                // The window's own hint: it also shows over the controls that have none of their own.
                platform::setHint(this, QString::fromLatin1(hint.text), hint.hidePauseMs);
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
