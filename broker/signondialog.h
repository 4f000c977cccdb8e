// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "broker/trpcbroker.h"

#include <QDialog>

#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace broker {

/// Sign-on window: the server's banner, access and verify code (masked), OK and Cancel, the last failure.
class SignOnDialog : public QDialog {
    Q_OBJECT
public:
    explicit SignOnDialog(QWidget* parent = nullptr);
    void setIntro(const QString& text);
    void setMessage(const QString& text);
    /// Takes the typed codes out of the fields (which are emptied).
    SignOnUi::Codes takeCodes();
    /// OK with an empty box asks for it instead of closing: an empty code would count as a failed attempt.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* mIntro;
    QLineEdit* mAccess;
    QLineEdit* mVerify;
    QLabel* mMessage;
};

/// The server demands a new verify code: asked twice, masked.
class VerifyChangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit VerifyChangeDialog(QWidget* parent = nullptr);
    void setMessage(const QString& text);
    SignOnUi::NewVerify takeCodes();
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* mNew;
    QLineEdit* mConfirm;
    QLabel* mMessage;
};

/// Shows the sign-on window (changeVerify = false: access and verify) or the verify-change window (newVerify and
/// confirm); nullopt = Cancel.
std::optional<SignOnCodes> runSignOnDialog(
    const QString& intro, const QString& message, bool changeVerify, QWidget* parent = nullptr);

} // namespace broker

/// SignOnUi answered by the real windows.
class SignOnDialogUi : public SignOnUi {
public:
    explicit SignOnDialogUi(QWidget* parent = nullptr)
        : mParent(parent)
    {
    }
    std::optional<Codes> askCodes(const QString& intro, const QString& message) override;
    std::optional<NewVerify> askNewVerify(const QString& message) override;
    void showText(const QString& text) override;

private:
    QWidget* mParent;
};
