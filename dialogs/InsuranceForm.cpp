// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/InsuranceForm.h"

#include "broker/trpcbroker.h"
#include "dialogs/onscreen.h"
#include "dialogs/workspace.h"
#include "fields/entrywatch.h"
#include "platform/guard.h"
#include "platform/modal.h"
#include "rpc/regrpc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kLabelRight = 200;
constexpr int kEntryLeft = 206;
constexpr int kEntryWidth = 300;
constexpr int kShortWidth = 100;
constexpr int kGroupWidth = 194;
constexpr int kRowStep = 26;
constexpr int kBorder = 20;
constexpr double kOpacity = 235.0 / 255.0;
const QColor kBackground(166, 210, 210);
const QColor kDisabledGrey(200, 200, 200); // the system scroll-bar colour
const QColor kWhite(255, 255, 255);

QFont boldVerdana(int points)
{
    QFont font(QStringLiteral("Verdana"), points);
    font.setBold(true);
    return font;
}

// The postal look-up button: a small magnifier.
QIcon zipIcon()
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(30, 60, 120), 2));
    painter.drawEllipse(QRectF(2, 2, 10, 10));
    painter.drawLine(QPointF(11, 11), QPointF(16, 16));
    return QIcon(pixmap);
}

void setBase(QWidget* control, const QColor& colour)
{
    QPalette pal = control->palette();
    pal.setColor(QPalette::Base, colour);
    control->setPalette(pal);
}

} // namespace

TForm7::TForm7(Workspace& workspace, QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , mWorkspace(workspace)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Insurance Form"));
    setWindowOpacity(kOpacity);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    setAutoFillBackground(true);
    buildRows();
    platform::guard(this, [this] { FormCreate(); });
}

TForm7::~TForm7() = default;

void TForm7::buildRows()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->setSizeConstraint(QLayout::SetFixedSize); // sized to its contents, not resizable

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Alt+F and Alt+C: the keyboard reaches the form's two commands.
    Finished1 = MainMenu1->addAction(QStringLiteral("&Finished"));
    Finished1->setObjectName(QStringLiteral("Finished1"));
    Cancel1 = MainMenu1->addAction(QStringLiteral("&Cancel"));
    Cancel1->setObjectName(QStringLiteral("Cancel1"));
    layout->setMenuBar(MainMenu1);
    connect(Finished1, &QAction::triggered, this, &TForm7::Finished1Click);
    connect(Cancel1, &QAction::triggered, this, &TForm7::Cancel1Click);

    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("rows"));
    layout->addWidget(area);

    const QFont labelFont = boldVerdana(9);
    const QFont editFont = boldVerdana(9);
    const QFont comboFont = boldVerdana(8);
    QValidator* validator = fields::entryValidator(this);
    int row = 0;
    auto top = [&](int r) { return 4 + kRowStep * r; };
    auto label = [&](const QString& text, int r) {
        auto* l = new QLabel(text, area);
        l->setFont(labelFont);
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(lp);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(0, top(r), kLabelRight, 22);
        return l;
    };
    auto edit = [&](const char* name, int r, int left, int width) {
        auto* e = new QLineEdit(area);
        e->setObjectName(QString::fromLatin1(name));
        e->setFont(editFont);
        e->setValidator(validator);
        e->setGeometry(left, top(r), width, 22);
        return e;
    };
    auto combo = [&](const char* name, int r) {
        auto* c = new QComboBox(area);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setFont(comboFont);
        c->setValidator(validator);
        c->setGeometry(kEntryLeft, top(r), kEntryWidth, 22);
        return c;
    };

    label(QStringLiteral("Insurance Company"), row);
    cbxInsCo = combo("cbxInsCo", row++);
    label(QStringLiteral("Group Plan"), row);
    rbGrpPolicyYes = new QRadioButton(QStringLiteral("Yes"), area);
    rbGrpPolicyYes->setObjectName(QStringLiteral("rbGrpPolicyYes"));
    rbGrpPolicyNo = new QRadioButton(QStringLiteral("No"), area);
    rbGrpPolicyNo->setObjectName(QStringLiteral("rbGrpPolicyNo"));
    for (QRadioButton* rb : { rbGrpPolicyYes, rbGrpPolicyNo })
        rb->setFont(editFont);
    rbGrpPolicyYes->setGeometry(kEntryLeft, top(row), 52, 22);
    rbGrpPolicyNo->setGeometry(kEntryLeft + 54, top(row), 50, 22);
    eGrpPolicy = edit("eGrpPolicy", row++, kEntryLeft + kEntryWidth - kGroupWidth, kGroupWidth);
    paintGroupPlan(false);
    connect(rbGrpPolicyYes, &QRadioButton::clicked, this, &TForm7::rbGrpPolicyYesClick);
    connect(rbGrpPolicyNo, &QRadioButton::clicked, this, &TForm7::rbGrpPolicyNoClick);
    label(QStringLiteral("Policy No."), row);
    ePolicy = edit("ePolicy", row++, kEntryLeft, kEntryWidth);
    label(QStringLiteral("Type of Plan"), row);
    cbxPlanType = combo("cbxPlanType", row++);
    label(QStringLiteral("Type of Insurance Coverage"), row);
    cbxTOC = combo("cbxTOC", row++);
    label(QStringLiteral("Effective Date"), row);
    eEffDate = edit("eEffDate", row, kEntryLeft, kShortWidth);
    eEffDate->setText(QStringLiteral("NOW"));
    QLabel* expiration = label(QStringLiteral("Expiration"), row);
    expiration->setAlignment(Qt::AlignCenter);
    expiration->setGeometry(kEntryLeft + kShortWidth, top(row), kEntryWidth - 2 * kShortWidth, 22);
    eExpDate = edit("eExpDate", row++, kEntryLeft + kEntryWidth - kShortWidth, kShortWidth);
    label(QStringLiteral("Guarantor"), row);
    cbxGuarantor = combo("cbxGuarantor", row++);
    label(QStringLiteral("Signature on File"), row);
    cbGSOFYes = new QCheckBox(QStringLiteral("Yes"), area);
    cbGSOFYes->setObjectName(QStringLiteral("cbGSOFYes"));
    cbGSOFNo = new QCheckBox(QStringLiteral("No"), area);
    cbGSOFNo->setObjectName(QStringLiteral("cbGSOFNo"));
    for (QCheckBox* cb : { cbGSOFYes, cbGSOFNo })
        cb->setFont(editFont);
    cbGSOFYes->setGeometry(kEntryLeft, top(row), 52, 22);
    cbGSOFNo->setGeometry(kEntryLeft + 54, top(row++), 50, 22);
    connect(cbGSOFYes, &QCheckBox::clicked, this, &TForm7::cbCheckYes);
    connect(cbGSOFNo, &QCheckBox::clicked, this, &TForm7::cbCheckNo);
    label(QStringLiteral("Employer"), row);
    eEmployer = edit("eEmployer", row++, kEntryLeft, kEntryWidth);
    label(QStringLiteral("Billing Address"), row);
    eBillAddr = edit("eBillAddr", row++, kEntryLeft, kEntryWidth);
    label(QStringLiteral("Billing Address (cont)"), row);
    eBillAddr2 = edit("eBillAddr2", row++, kEntryLeft, kEntryWidth);
    label(QStringLiteral("Postal Code"), row);
    eBillPostalC = edit("eBillPostalC", row, kEntryLeft, kShortWidth);
    iZipGo = new QToolButton(area);
    iZipGo->setObjectName(QStringLiteral("iZipGo"));
    iZipGo->setIcon(zipIcon());
    iZipGo->setAutoRaise(true);
    iZipGo->setToolTip(QStringLiteral("Fill city, county and state from the postal code"));
    iZipGo->setGeometry(kEntryLeft + kShortWidth + 6, top(row++), 24, 22);
    connect(iZipGo, &QToolButton::clicked, this, &TForm7::iZipGoClick);
    label(QStringLiteral("City"), row);
    eBillCity = edit("eBillCity", row++, kEntryLeft, kEntryWidth);
    label(QStringLiteral("County/Region/Area"), row);
    eCntyProv = edit("eCntyProv", row++, kEntryLeft, kEntryWidth);
    label(QStringLiteral("State/Province/Region"), row);
    cbxBillState = combo("cbxBillState", row++);
    area->setFixedSize(kEntryLeft + kEntryWidth + 4, top(row) + 2);

    // Every key press reaches the form first, so Esc cancels from any control.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TForm7::paintGroupPlan(bool enabled)
{
    eGrpPolicy->setEnabled(enabled);
    setBase(eGrpPolicy, enabled ? kWhite : kDisabledGrey);
    QPalette pal = eGrpPolicy->palette();
    pal.setColor(QPalette::Disabled, QPalette::Base, kDisabledGrey);
    eGrpPolicy->setPalette(pal);
}

void TForm7::FormCreate()
{
    fillLists({});
    if (mWorkspace.broker) // without a connection there are no lists to fetch
        fillLists(rpc::insuranceLists(*mWorkspace.broker));
    if (QWidget* main = parentWidget()) {
        const QRect frame = main->frameGeometry();
        move(frame.left() + frame.width() + 10, frame.top() + 250);
    }
}

void TForm7::fillLists(const QStringList& answer)
{
    const entry::InsuranceLists lists = entry::insuranceLists(answer);
    auto fill = [](QComboBox* box, const QStringList& items) {
        const QString shown = box->currentText();
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(-1);
        box->setEditText(shown);
    };
    QStringList companies = lists.companies;
    companies.sort(Qt::CaseInsensitive); // the company list is kept in alphabetical order
    fill(cbxInsCo, companies);
    fill(cbxPlanType, lists.planTypes);
    fill(cbxTOC, lists.coverages);
    fill(cbxBillState, lists.states);
    fill(cbxGuarantor, lists.guarantors);
}

entry::InsuranceValues TForm7::values() const
{
    entry::InsuranceValues v;
    v.company = cbxInsCo->currentText();
    v.groupPlan = eGrpPolicy->text();
    v.policy = ePolicy->text();
    v.planType = cbxPlanType->currentText();
    v.coverage = cbxTOC->currentText();
    v.effective = eEffDate->text();
    v.expiration = eExpDate->text();
    if (cbGSOFYes->isChecked())
        v.signature = entry::InsuranceValues::Signature::Yes;
    else if (cbGSOFNo->isChecked())
        v.signature = entry::InsuranceValues::Signature::No;
    v.guarantor = cbxGuarantor->currentText();
    v.employer = eEmployer->text();
    v.billingAddress = eBillAddr->text();
    v.billingAddress2 = eBillAddr2->text();
    v.postalCode = eBillPostalC->text();
    v.city = eBillCity->text();
    v.county = eCntyProv->text();
    v.state = cbxBillState->currentText();
    return v;
}

void TForm7::emptyEntries()
{
    for (QComboBox* box : { cbxInsCo, cbxPlanType, cbxTOC, cbxGuarantor, cbxBillState }) {
        box->setCurrentIndex(-1);
        box->setEditText(QString());
    }
    for (QLineEdit* box :
        { eGrpPolicy, ePolicy, eExpDate, eEmployer, eBillAddr, eBillAddr2, eBillPostalC, eBillCity, eCntyProv })
        box->clear();
    eEffDate->setText(QStringLiteral("NOW"));
    // Neither "Group Plan" answer chosen: a checked radio button of an exclusive pair cannot be unchecked alone.
    for (QRadioButton* rb : { rbGrpPolicyYes, rbGrpPolicyNo }) {
        rb->setAutoExclusive(false);
        rb->setChecked(false);
        rb->setAutoExclusive(true);
    }
    paintGroupPlan(false);
    cbGSOFYes->setChecked(false);
    cbGSOFNo->setChecked(false);
    mStartAtCompany = true;
}

void TForm7::Finished1Click()
{
    platform::guard(this, [this] { finish(); });
}

void TForm7::finish()
{
    const entry::InsuranceValues v = values();
    // A pasted "^" or control character would shift the block's pieces on the server.
    for (const QString& text : { v.company, v.groupPlan, v.policy, v.planType, v.coverage, v.effective, v.expiration,
             v.guarantor, v.employer, v.billingAddress, v.billingAddress2, v.postalCode, v.city, v.county, v.state }) {
        if (fields::hasForbiddenCharacter(text)) {
            platform::showMessage(
                QStringLiteral("\"^\" and control characters cannot be saved; remove them and press Finished again."),
                this);
            return;
        }
    }
    if (mWorkspace.mults)
        *mWorkspace.mults << entry::insuranceBlock(v);
    if (platform::askQuestion(QStringLiteral("Add another Insurance company + data?"), this) == platform::Answer::Yes) {
        for (QComboBox* box : { cbxInsCo, cbxPlanType, cbxTOC, cbxBillState })
            box->setEditText(QString());
        for (QLineEdit* box : { eGrpPolicy, ePolicy, eEffDate, eExpDate, eEmployer, eBillAddr, eBillAddr2, eBillPostalC,
                 eBillCity, eCntyProv })
            box->clear();
        cbGSOFYes->setChecked(false);
        cbxInsCo->setFocus(Qt::OtherFocusReason); // the next policy is typed from its company on
        return;
    }
    accept();
}

void TForm7::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Placed once beside the main window; a main window near the screen's edge must not push it off.
    placeOnScreen(this, frameGeometry().topLeft());
    if (mStartAtCompany) {
        mStartAtCompany = false;
        cbxInsCo->setFocus(Qt::OtherFocusReason);
    }
}

void TForm7::Cancel1Click()
{
    platform::guard(this, [this] { QDialog::reject(); });
}

void TForm7::reject() { Cancel1Click(); }

void TForm7::iZipGoClick()
{
    platform::guard(this, [this] {
        // The dialog can stand without a connection (a form opened before one, a test); as TForm2 says so.
        if (!mWorkspace.broker)
            throw EBrokerError("Not connected to the server.");
        const QStringList answer = rpc::zip(*mWorkspace.broker, eBillPostalC->text());
        if (!answer.empty())
            cbxBillState->setEditText(answer.at(0));
        if (answer.size() > 1)
            eCntyProv->setText(answer.at(1));
        if (answer.size() > 2)
            eBillCity->setText(answer.at(2));
    });
}

void TForm7::rbGrpPolicyYesClick()
{
    platform::guard(this, [this] {
        paintGroupPlan(true);
        eGrpPolicy->setFocus(Qt::OtherFocusReason);
    });
}

void TForm7::rbGrpPolicyNoClick()
{
    platform::guard(this, [this] { paintGroupPlan(false); });
}

void TForm7::cbCheckYes()
{
    platform::guard(this, [this] {
        if (cbGSOFYes->isChecked())
            cbGSOFNo->setChecked(false);
    });
}

void TForm7::cbCheckNo()
{
    platform::guard(this, [this] {
        if (cbGSOFNo->isChecked())
            cbGSOFYes->setChecked(false);
    });
}

void TForm7::FormKeyPress(QKeyEvent* event, bool& handled)
{
    if (event->key() == Qt::Key_Escape) {
        Cancel1Click();
        handled = true;
    }
}

bool TForm7::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        bool handled = false;
        FormKeyPress(static_cast<QKeyEvent*>(event), handled);
        if (handled)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
