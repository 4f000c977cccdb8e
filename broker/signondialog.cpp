// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/signondialog.h"

#include "platform/modal.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <utility>

namespace {

QLineEdit* codeField(QWidget* parent, const QString& name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    // Keeps the code out of the clipboard and out of any completer.
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setMaxLength(64);
    return field;
}

QLabel* messageLine(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("lblMessage"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #a00000"));
    label->hide();
    return label;
}

void showMessageLine(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

/// Reads a field into bytes and empties it, so the widget keeps no copy past this point.
QByteArray takeField(QLineEdit* field)
{
    QByteArray bytes = field->text().toLatin1();
    field->clear();
    return bytes;
}

// Enter in the first box moves on to the second instead of pressing OK with the second one still empty.
bool enterMovesOn(QObject* watched, QEvent* event, QLineEdit* first, QLineEdit* second)
{
    if (watched != first || event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    second->setFocus(Qt::TabFocusReason);
    return true;
}

// The first empty box gets the focus and the message line says what it needs; false when one was empty.
bool bothFilled(QLabel* message, QLineEdit* first, const QString& askFirst, QLineEdit* second, const QString& askSecond)
{
    for (const auto& [box, ask] : { std::pair { first, askFirst }, std::pair { second, askSecond } }) {
        if (box->text().isEmpty()) {
            showMessageLine(message, ask);
            box->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

QDialogButtonBox* okCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName(QStringLiteral("buttons"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

namespace broker {

SignOnDialog::SignOnDialog(QWidget* parent)
    : QDialog(parent)
    , mIntro(new QPlainTextEdit(this))
    , mAccess(codeField(this, QStringLiteral("eAccessCode")))
    , mVerify(codeField(this, QStringLiteral("eVerifyCode")))
    , mMessage(messageLine(this))
{
    setObjectName(QStringLiteral("SignOnDialog"));
    setWindowTitle(tr("VistA Sign-on"));
    mIntro->setObjectName(QStringLiteral("mIntro"));
    mIntro->setReadOnly(true);
    mIntro->setMinimumSize(460, 220);
    // Banners are laid out for a fixed-pitch terminal.
    mIntro->setFont(QFont(QStringLiteral("Courier New"), 9));

    auto* form = new QFormLayout;
    form->addRow(tr("&Access Code:"), mAccess);
    form->addRow(tr("&Verify Code:"), mVerify);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mIntro);
    layout->addLayout(form);
    layout->addWidget(mMessage);
    layout->addWidget(okCancel(this));
    mAccess->installEventFilter(this);
    mAccess->setFocus();
}

bool SignOnDialog::eventFilter(QObject* watched, QEvent* event)
{
    return enterMovesOn(watched, event, mAccess, mVerify) || QDialog::eventFilter(watched, event);
}

void SignOnDialog::accept()
{
    if (bothFilled(mMessage, mAccess, tr("Enter your access code."), mVerify, tr("Enter your verify code.")))
        QDialog::accept();
}

void SignOnDialog::setIntro(const QString& text) { mIntro->setPlainText(text); }

void SignOnDialog::setMessage(const QString& text) { showMessageLine(mMessage, text); }

SignOnUi::Codes SignOnDialog::takeCodes()
{
    SignOnUi::Codes codes;
    codes.access = takeField(mAccess);
    codes.verify = takeField(mVerify);
    return codes;
}

VerifyChangeDialog::VerifyChangeDialog(QWidget* parent)
    : QDialog(parent)
    , mNew(codeField(this, QStringLiteral("eNewVerifyCode")))
    , mConfirm(codeField(this, QStringLiteral("eConfirmVerifyCode")))
    , mMessage(messageLine(this))
{
    setObjectName(QStringLiteral("VerifyChangeDialog"));
    setWindowTitle(tr("Change Verify Code"));
    auto* form = new QFormLayout;
    form->addRow(tr("&New Verify Code:"), mNew);
    form->addRow(tr("&Confirm New Verify Code:"), mConfirm);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mMessage);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
    mNew->installEventFilter(this);
    mNew->setFocus();
}

bool VerifyChangeDialog::eventFilter(QObject* watched, QEvent* event)
{
    return enterMovesOn(watched, event, mNew, mConfirm) || QDialog::eventFilter(watched, event);
}

void VerifyChangeDialog::accept()
{
    if (bothFilled(mMessage, mNew, tr("Enter the new verify code."), mConfirm, tr("Enter the new verify code again.")))
        QDialog::accept();
}

void VerifyChangeDialog::setMessage(const QString& text) { showMessageLine(mMessage, text); }

SignOnUi::NewVerify VerifyChangeDialog::takeCodes()
{
    SignOnUi::NewVerify codes;
    codes.newVerify = takeField(mNew);
    codes.confirm = takeField(mConfirm);
    return codes;
}

std::optional<SignOnCodes> runSignOnDialog(
    const QString& intro, const QString& message, bool changeVerify, QWidget* parent)
{
    if (changeVerify) {
        VerifyChangeDialog dialog(parent);
        dialog.setMessage(message);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.takeCodes();
    }
    SignOnDialog dialog(parent);
    dialog.setIntro(intro);
    dialog.setMessage(message);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.takeCodes();
}

} // namespace broker

std::optional<SignOnUi::Codes> SignOnDialogUi::askCodes(const QString& intro, const QString& message)
{
    return broker::runSignOnDialog(intro, message, false, mParent);
}

std::optional<SignOnUi::NewVerify> SignOnDialogUi::askNewVerify(const QString& message)
{
    return broker::runSignOnDialog(QString(), message, true, mParent);
}

void SignOnDialogUi::showText(const QString& text)
{
    if (!text.isEmpty())
        platform::showMessage(text, mParent);
}
