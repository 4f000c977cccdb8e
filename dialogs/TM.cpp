// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/TM.h"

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
#include "text/hintwrap.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 645;
constexpr int kClientHeight = 595;
constexpr int kOpacity = 240;
constexpr int kListTop = 196;
constexpr int kManagersTop = 169;
constexpr int kListHeight = 391;
constexpr int kDelTop = 224;
constexpr int kNameLength = 30;
const QColor kNavy(0, 0, 128);

const char* const kClearHint = "Hi, this basically clears the two listing boxes and resets the menu buttons above.";
const char* const kAddHint = "Press to get a user listing, returned to the listbox on the left. Doubleclick an entry "
                             "to move that entry to the listbox on the right.";

QFont verdana(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The window's picture: three sheets of a form, fanned, each with its fields.
QPixmap templatesPicture(const QSize& size)
{
    QPixmap pixmap(size * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    const QRectF sheet(size.width() * 0.30, size.height() * 0.12, size.width() * 0.40, size.height() * 0.76);
    const QColor tints[] = { QColor(150, 170, 255), QColor(200, 210, 255), QColor(255, 255, 255) };
    for (int i = 0; i < 3; ++i) {
        painter.save();
        painter.translate(sheet.center());
        painter.rotate((i - 2) * 9.0);
        painter.translate(-sheet.center());
        painter.setPen(QPen(QColor(20, 20, 90), 1.2));
        painter.setBrush(tints[i]);
        painter.drawRoundedRect(sheet, 3, 3);
        if (i == 2) {
            painter.setPen(QPen(QColor(70, 90, 200), 2));
            for (int row = 0; row < 6; ++row) {
                const qreal y = sheet.top() + 14 + row * (sheet.height() - 24) / 6;
                painter.drawLine(QPointF(sheet.left() + 8, y), QPointF(sheet.left() + 22, y));
                painter.drawRect(QRectF(sheet.left() + 26, y - 3, sheet.width() - 34, 6));
            }
        }
        painter.restore();
    }
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

// The go picture: a green disc with a white arrow.
QIcon goIcon(const QSize& size)
{
    QPixmap pixmap(size * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    const qreal side = std::min(size.width(), size.height()) - 2;
    const QRectF disc((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    painter.setPen(QPen(QColor(0, 90, 0), 1.5));
    painter.setBrush(QColor(30, 170, 60));
    painter.drawEllipse(disc);
    QPainterPath arrow;
    const QPointF c = disc.center();
    const qreal r = side / 2;
    arrow.moveTo(c + QPointF(-r * 0.45, -r * 0.18));
    arrow.lineTo(c + QPointF(0, -r * 0.18));
    arrow.lineTo(c + QPointF(0, -r * 0.5));
    arrow.lineTo(c + QPointF(r * 0.55, 0));
    arrow.lineTo(c + QPointF(0, r * 0.5));
    arrow.lineTo(c + QPointF(0, r * 0.18));
    arrow.lineTo(c + QPointF(-r * 0.45, r * 0.18));
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

} // namespace

TForm6::TForm6(Workspace& workspace, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Template Management"));
    paintWhiteOn(this, kNavy);
    setWindowOpacity(kOpacity / 255.0);
    createControls();
    setMode(templates::Mode::Idle);
    showWorkArea(false);
}

TForm6::~TForm6() = default;

void TForm6::createControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mClient = new QWidget(this);
    mClient->setObjectName(QStringLiteral("clientArea"));
    mClient->setFixedSize(kClientWidth, kClientHeight);
    layout->addWidget(mClient);

    sbTMCreate = addCommand("sbTMCreate", QStringLiteral("Create"), 121, 32);
    sbTMEdit = addCommand("sbTMEdit", QStringLiteral("Edit"), 121, 55);
    sbTMDelete = addCommand("sbTMDelete", QStringLiteral("Delete"), 121, 78);
    sbTMSave = addCommand("sbTMSave", QStringLiteral("Save"), 121, 101);
    sbTMManagers = addCommand("sbTMManagers", QStringLiteral("Managers"), 407, 32);
    sbTMReset = addCommand("sbTMReset", QStringLiteral("Reset"), 407, 55);
    sbTMHelp = addCommand("sbTMHelp", QStringLiteral("Help"), 407, 78);
    sbTMCancel = addCommand("sbTMCancel", QStringLiteral("Cancel"), 407, 101);
    connect(sbTMCreate, &QPushButton::clicked, this, &TForm6::sbTMCreateClick);
    connect(sbTMEdit, &QPushButton::clicked, this, &TForm6::sbTMEditClick);
    connect(sbTMDelete, &QPushButton::clicked, this, &TForm6::sbTMDeleteClick);
    connect(sbTMSave, &QPushButton::clicked, this, &TForm6::sbTMSaveClick);
    connect(sbTMManagers, &QPushButton::clicked, this, &TForm6::sbTMManagersClick);
    connect(sbTMReset, &QPushButton::clicked, this, &TForm6::sbTMResetClick);
    connect(sbTMHelp, &QPushButton::clicked, this, &TForm6::sbTMHelpClick);
    connect(sbTMCancel, &QPushButton::clicked, this, &TForm6::sbTMCancelClick);

    Image1 = new QLabel(mClient);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(216, 8, 185, 145);
    Image1->setPixmap(templatesPicture(Image1->size()));

    bevTM = new QFrame(mClient);
    bevTM->setObjectName(QStringLiteral("bevTM"));
    bevTM->setFrameShape(QFrame::HLine);
    bevTM->setFrameShadow(QFrame::Sunken);
    bevTM->setGeometry(0, 159, 649, 5);

    lblTM = new QLabel(QStringLiteral("Template Name"), mClient);
    lblTM->setObjectName(QStringLiteral("lblTM"));
    lblTM->setFont(verdana(13));
    lblTM->setGeometry(8, 169, 160, 19);
    eTemplateName = new QLineEdit(mClient);
    eTemplateName->setObjectName(QStringLiteral("eTemplateName"));
    eTemplateName->setGeometry(175, 168, 187, 21);
    eTemplateName->setMaxLength(kNameLength);
    // "^" would shift the header's pieces; a control character would break the line.
    eTemplateName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\^\\x00-\\x1f\\x7f]*")), eTemplateName));
    eTemplateName->installEventFilter(this);
    lblTMUser = new QLabel(QStringLiteral("For"), mClient);
    lblTMUser->setObjectName(QStringLiteral("lblTMUser"));
    lblTMUser->setFont(verdana(13));
    lblTMUser->setGeometry(368, 169, 30, 19);
    cmbxTMUsers = new QComboBox(mClient);
    cmbxTMUsers->setObjectName(QStringLiteral("cmbxTMUsers"));
    cmbxTMUsers->setEditable(true);
    cmbxTMUsers->setInsertPolicy(QComboBox::NoInsert);
    cmbxTMUsers->setGeometry(404, 168, 181, 21);
    cmbxTMUsers->setPalette(QPalette());
    cmbxTMUsers->lineEdit()->installEventFilter(this);
    iTMgo = new QToolButton(mClient);
    iTMgo->setObjectName(QStringLiteral("iTMgo"));
    iTMgo->setGeometry(600, 166, 33, 25);
    iTMgo->setIcon(goIcon(QSize(25, 25)));
    iTMgo->setIconSize(QSize(25, 25));
    iTMgo->setAutoRaise(true);
    iTMgo->setCursor(Qt::PointingHandCursor);
    iTMgo->setAccessibleName(QStringLiteral("List the user's templates"));
    iTMgo->setToolTip(QStringLiteral("List the user's templates"));
    styleFlatButton(iTMgo);
    connect(iTMgo, &QToolButton::clicked, this, &TForm6::iTMgoClick);

    auto addList = [this](const char* name, int left, int width) {
        auto* list = new QListWidget(mClient);
        list->setObjectName(QLatin1String(name));
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setFont(verdana(11));
        list->setPalette(QPalette());
        list->setGeometry(left, kListTop, width, 50);
        return list;
    };
    lbxTMSource = addList("lbxTMSource", 8, 285);
    lbxTMTarget = addList("lbxTMTarget", 344, 293);
    connect(lbxTMSource, &QListWidget::itemDoubleClicked, this, &TForm6::lbxTMSourceDblClick);
    // Enter on the Source list does what a double-click does: load the template, add the fields or the users.
    lbxTMSource->installEventFilter(this);

    sbTMMove = addWorkButton("sbTMMove", QStringLiteral(">"), 196);
    sbTMDel = addWorkButton("sbTMDel", QStringLiteral("Del>"), kDelTop);
    sbTMUp = addWorkButton("sbTMUp", QStringLiteral("Up"), 252);
    sbTMDn = addWorkButton("sbTMDn", QStringLiteral("Dn"), 280);
    sbTMMadd = addWorkButton("sbTMMadd", QStringLiteral("Add"), 308);
    sbTMClear = addWorkButton("sbTMClear", QStringLiteral("Clr"), 336);
    connect(sbTMMove, &QPushButton::clicked, this, &TForm6::sbTMMoveClick);
    connect(sbTMDel, &QPushButton::clicked, this, &TForm6::sbTMDelClick);
    connect(sbTMUp, &QPushButton::clicked, this, &TForm6::sbTMUpClick);
    connect(sbTMDn, &QPushButton::clicked, this, &TForm6::sbTMDnClick);
    connect(sbTMMadd, &QPushButton::clicked, this, &TForm6::sbTMMaddClick);
    connect(sbTMClear, &QPushButton::clicked, this, &TForm6::sbTMClearClick);
    sbTMMadd->installEventFilter(this);
    sbTMClear->installEventFilter(this);
    sbTMMadd->hide();
    sbTMClear->hide();
}

QPushButton* TForm6::addCommand(const char* name, const QString& caption, int left, int top)
{
    auto* button = new QPushButton(caption, mClient);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setFont(verdana(11));
    button->setGeometry(left, top, 89, 17);
    button->setAutoDefault(false);
    styleFlatButton(button);
    return button;
}

QPushButton* TForm6::addWorkButton(const char* name, const QString& caption, int top)
{
    auto* button = new QPushButton(caption, mClient);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setFont(verdana(12, true));
    button->setGeometry(299, top, 39, 22);
    button->setAutoDefault(false);
    styleFlatButton(button);
    return button;
}

TRPCBroker& TForm6::broker() const { return *mWorkspace.broker; }

int TForm6::execBeside(const QWidget* mainWindow)
{
    FormShow(mainWindow);
    return exec();
}

void TForm6::FormShow(const QWidget* mainWindow)
{
    if (mainWindow) {
        const QRect frame = mainWindow->frameGeometry();
        adjustSize(); // the size is known before the first showing, so the window is placed wholly on the screen
        placeOnScreen(this, QPoint(frame.left() + frame.width() / 2, frame.top() + 100));
    }
    lbxTMSource->setGeometry(lbxTMSource->x(), kListTop, 285, kListHeight);
    lbxTMTarget->setGeometry(lbxTMTarget->x(), kListTop, 293, kListHeight);
}

void TForm6::setMode(templates::Mode mode)
{
    mMode = mode;
    // Only the managers list has users to add; elsewhere "Add" would have nothing to do.
    sbTMMadd->setEnabled(mode == templates::Mode::Managers);
}

void TForm6::showWorkArea(bool shown)
{
    for (QWidget* control : std::initializer_list<QWidget*> { lblTM, eTemplateName, lbxTMSource, lbxTMTarget, sbTMMove,
             sbTMDel, sbTMUp, sbTMDn, cmbxTMUsers, lblTMUser, iTMgo })
        control->setVisible(shown);
    if (shown) {
        // Back from the managers' places, so nothing of the work area lies on anything else.
        lbxTMSource->move(lbxTMSource->x(), kListTop);
        lbxTMTarget->move(lbxTMTarget->x(), kListTop);
        sbTMDel->move(sbTMDel->x(), kDelTop);
    }
}

void TForm6::MU()
{
    cmbxTMUsers->clear();
    cmbxTMUsers->clearEditText();
    const QStringList users = rpc::managerUsers(broker());
    cmbxTMUsers->addItems(users);
    cmbxTMUsers->setCurrentIndex(-1);
    cmbxTMUsers->clearEditText();
    if (mMode == templates::Mode::Managers) {
        for (const QString& line : users)
            lbxTMTarget->addItem(QString(line).remove(QLatin1Char('^')));
    }
}

void TForm6::sbTMCreateClick()
{
    platform::guard(this, [this] {
        setMode(templates::Mode::Create);
        if (!lblTM->text().contains(QLatin1String("New")))
            lblTM->setText(QStringLiteral("New ") + lblTM->text());
        lbxTMSource->clear();
        lbxTMTarget->clear();
        showWorkArea(true);
        sbTMClear->show();
        sbTMCreate->setEnabled(false);
        listmoves::setLines(lbxTMSource, rpc::fieldsByGroup(broker(), QString()));
        MU();
    });
}

void TForm6::sbTMEditClick()
{
    platform::guard(this, [this] {
        setMode(templates::Mode::Edit);
        MU();
        lblTM->setText(QStringLiteral("Edit Template"));
        showWorkArea(true);
    });
}

void TForm6::cmbxTMUsersDblClick() { sbTMEditClick(); }

void TForm6::sbTMDeleteClick()
{
    platform::guard(this, [this] {
        setMode(templates::Mode::Delete);
        showWorkArea(true);
        listmoves::setLines(lbxTMTarget, rpc::templateFiles(broker()));
    });
}

void TForm6::sbTMManagersClick()
{
    platform::guard(this, [this] {
        setMode(templates::Mode::Managers);
        // The managers list stands alone: the template controls would lie under it.
        showWorkArea(false);
        lbxTMTarget->setGeometry(lbxTMTarget->x(), kManagersTop, lbxTMTarget->width(), kListHeight);
        sbTMMadd->move(sbTMMadd->x(), kManagersTop);
        sbTMDel->move(sbTMDel->x(), sbTMMadd->y() + sbTMMadd->height() + 10);
        sbTMMadd->show();
        sbTMDel->show();
        lbxTMTarget->show();
        MU();
    });
}

void TForm6::sbTMHelpClick()
{
    platform::guard(this, [this] {
        setMode(templates::Mode::Help);
        platform::openUrl(platform::helpPageUrl(QStringLiteral("REROVA_ZQ_TM.html")));
    });
}

void TForm6::sbTMResetClick()
{
    platform::guard(this, [this] {
        lbxTMSource->clear();
        lbxTMTarget->clear();
        cmbxTMUsers->clear();
        cmbxTMUsers->clearEditText();
        eTemplateName->clear();
        showWorkArea(false);
        sbTMCreate->setEnabled(true);
    });
}

void TForm6::sbTMClearClick()
{
    platform::guard(this, [this] {
        lbxTMSource->clear();
        lbxTMTarget->clear();
        for (QPushButton* button : { sbTMCreate, sbTMEdit, sbTMDelete, sbTMSave, sbTMManagers, sbTMReset, sbTMCancel })
            button->setEnabled(true);
    });
}

void TForm6::sbTMCancelClick()
{
    platform::guard(this, [this] {
        eTemplateName->clear();
        cmbxTMUsers->clear();
        cmbxTMUsers->clearEditText();
        lbxTMSource->clear();
        lbxTMTarget->clear();
        showWorkArea(false);
        setMode(templates::Mode::Idle);
        done(QDialog::Rejected);
    });
}

void TForm6::iTMgoClick()
{
    platform::guard(this, [this] {
        const QString user = templates::listingUser(cmbxTMUsers->currentText(), mWorkspace.userKey);
        listmoves::setLines(lbxTMSource, rpc::templateList(broker(), user));
    });
}

void TForm6::lbxTMSourceDblClick()
{
    platform::guard(this, [this] {
        switch (mMode) {
        case templates::Mode::Create:
            listmoves::appendSelected(lbxTMSource, lbxTMTarget);
            return;
        case templates::Mode::Managers: {
            const QStringList picked = listmoves::selectedLines(lbxTMSource);
            if (picked.isEmpty())
                return;
            const bool manager
                = platform::askQuestion(QStringLiteral("Is this person a manager?"), this) == platform::Answer::Yes;
            lbxTMTarget->addItems(templates::addEntries(picked, manager));
            return;
        }
        case templates::Mode::Idle:
        case templates::Mode::Edit:
        case templates::Mode::Delete:
        case templates::Mode::Help:
            loadSelectedTemplate();
            return;
        }
    });
}

void TForm6::loadSelectedTemplate()
{
    const int picked = listmoves::firstSelected(lbxTMSource);
    if (picked >= 0) {
        const templates::LoadedTemplate loaded = templates::loadTemplate(listmoves::lines(lbxTMSource), picked);
        eTemplateName->setText(loaded.name);
        lbxTMTarget->addItems(loaded.fields);
    }
    lbxTMSource->clear();
}

void TForm6::sbTMMoveClick()
{
    platform::guard(this, [this] { listmoves::appendSelected(lbxTMSource, lbxTMTarget); });
}

void TForm6::sbTMDelClick()
{
    platform::guard(this, [this] {
        const QStringList removed = listmoves::removeSelected(lbxTMTarget);
        if (mMode == templates::Mode::Managers)
            lbxTMTarget->addItems(templates::deleteEntries(removed));
    });
}

void TForm6::sbTMUpClick()
{
    platform::guard(this, [this] { listmoves::moveSelectedUp(lbxTMTarget); });
}

void TForm6::sbTMDnClick()
{
    platform::guard(this, [this] { listmoves::moveSelectedDown(lbxTMTarget); });
}

void TForm6::sbTMMaddClick()
{
    platform::guard(this, [this] {
        if (mMode != templates::Mode::Managers)
            return;
        lbxTMSource->move(lbxTMSource->x(), lbxTMTarget->y());
        lbxTMSource->show();
        listmoves::setLines(lbxTMSource, rpc::userList(broker()));
    });
}

void TForm6::sbTMSaveClick()
{
    platform::guard(this, [this] {
        if (mMode == templates::Mode::Managers)
            saveManagers();
        else
            saveTemplate();
    });
}

void TForm6::saveManagers()
{
    listmoves::setLines(lbxTMTarget, rpc::saveManagers(broker(), listmoves::lines(lbxTMTarget)));
}

void TForm6::saveTemplate()
{
    const QString name = eTemplateName->text();
    if (const QString problem = templates::nameProblem(name); !problem.isEmpty()) {
        platform::showMessage(problem, this);
        return;
    }
    if (const QString problem = templates::userProblem(cmbxTMUsers->currentText(), mMode); !problem.isEmpty()) {
        platform::showMessage(problem, this);
        cmbxTMUsers->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QStringList lines = listmoves::lines(lbxTMTarget);
    // Deleting cannot be undone, and the list offered holds every template on file until the manager trims it.
    if (mMode == templates::Mode::Delete && !lines.isEmpty()
        && platform::askQuestion(lines.size() == 1
                   ? QStringLiteral("Delete the template listed on the right?")
                   : QStringLiteral("Delete the %1 templates listed on the right?").arg(lines.size()),
               this)
            != platform::Answer::Yes)
        return;
    const QString header = templates::templateHeader(name, cmbxTMUsers->currentText(), mWorkspace.userKey, mMode);
    const QStringList reply = rpc::templateSave(broker(), header, lines);
    platform::showMessage(templates::saveMessage(reply), this);
    if (templates::isFiled(reply))
        showWorkArea(false);
    sbTMCreate->setEnabled(true);
    emit formsMenuChanged(rpc::regMain(broker()));
}

void TForm6::eTemplateNameChange()
{
    platform::guard(this, [this] {
        if (mMode == templates::Mode::Edit)
            platform::showMessage(QStringLiteral("Changing the name will be saved as a NEW template."), this);
    });
}

void TForm6::eTemplateNameMouseDown()
{
    platform::guard(this, [this] { platform::setHint(eTemplateName, QStringLiteral("2 to 30 characters"), 20000); });
}

bool TForm6::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == lbxTMSource) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                lbxTMSourceDblClick();
                return true;
            }
        }
        break;
    case QEvent::MouseButtonPress:
        if (watched == eTemplateName) {
            eTemplateNameMouseDown();
            eTemplateNameChange();
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == cmbxTMUsers->lineEdit())
            cmbxTMUsersDblClick();
        break;
    case QEvent::Enter:
        if (watched == sbTMClear)
            platform::setHint(sbTMClear, QString::fromLatin1(kClearHint), 5000);
        else if (watched == sbTMMadd)
            platform::setHint(sbTMMadd, text::wrapHint(QString::fromLatin1(kAddHint), 40), 100000);
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
