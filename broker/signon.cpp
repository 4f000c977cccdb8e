// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Connecting and signing on: the handshake, the access/verify exchange, the verify-code change, the context.
#include "broker/trpcbroker.h"

#include "broker/brokerimpl.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <algorithm>

namespace {

constexpr int kDefaultBrokerTimeoutS = 180;

xwb::Param literal(std::string value)
{
    xwb::Param p;
    p.type = xwb::ParamType::Literal;
    p.value = std::move(value);
    return p;
}

/// Wipes on scope exit, whichever way the scope is left.
class WipeOnExit {
public:
    explicit WipeOnExit(QByteArray& bytes)
        : mBytes(bytes)
    {
    }
    ~WipeOnExit() { broker::wipe(mBytes); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    QByteArray& mBytes;
};

std::string bytesOf(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

/// Lines 6 on of the XUS AV CODE answer, without the blank lines around them; the count in line 5 is not
/// trusted because VistA sends the greeting even when it says 0.
QString greeting(const QStringList& lines)
{
    QStringList text = lines.mid(6);
    while (!text.isEmpty() && text.front().trimmed().isEmpty())
        text.removeFirst();
    while (!text.isEmpty() && text.back().trimmed().isEmpty())
        text.removeLast();
    return text.join(QLatin1Char('\n'));
}

} // namespace

bool TRPCBroker::Impl::openLine(QString& intro)
{
    connectSocket();
    std::string hello
        = xwb::encodeTcpConnect(socket->localAddress().toString().toStdString(), encode(QHostInfo::localHostName()));
    const xwb::Reply accepted = roundTrip(hello, QStringLiteral("TCPConnect"), false);
    if (accepted.data != "accept") {
        drop();
        throw EBrokerError(EBrokerError::Kind::Connect, "The listener at " + where() + " refused the connection.");
    }
    // Literal "1" asks the server not to sign on automatically.
    const QStringList setup = call(QStringLiteral("XUS SIGNON SETUP"), { literal(""), literal("1") });
    if (setup.value(5) == QLatin1String("1"))
        return true;
    intro = call(QStringLiteral("XUS INTRO MSG"), {}).join(QLatin1Char('\n'));
    return false;
}

bool TRPCBroker::Impl::signOn(const QString& firstMessage)
{
    if (!q.mSignOnUi)
        throw EBrokerError("No sign-on prompt is set up for " + where() + ".");
    try {
        QString intro;
        bool alreadySignedOn = openLine(intro);
        QString message = firstMessage;
        while (!alreadySignedOn) {
            std::optional<SignOnUi::Codes> codes = q.mSignOnUi->askCodes(intro, message);
            if (!codes) {
                bye();
                return false;
            }
            // An empty code is never sent: the server would count it as a failed attempt.
            if (codes->access.isEmpty() || codes->verify.isEmpty()) {
                broker::wipe(codes->access);
                broker::wipe(codes->verify);
                message = QStringLiteral("Enter both the access code and the verify code.");
                continue;
            }
            // The server closes a connection that waits too long for the codes; they go out on a live one.
            probe();
            if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
                QString again;
                if (openLine(again)) {
                    broker::wipe(codes->access);
                    broker::wipe(codes->verify);
                    break;
                }
            }
            const AvOutcome outcome = sendCodes(*codes, message);
            if (outcome == AvOutcome::SignedOn)
                break;
            if (outcome == AvOutcome::Stop)
                return false;
        }

        const QStringList user = call(QStringLiteral("XUS GET USER INFO"), {});
        q.mDuz = user.value(0);
        q.mUserName = user.value(1);
        userTimeoutS = std::max(0, user.value(7).trimmed().toInt());
        const QStringList info = call(QStringLiteral("XWB GET BROKER INFO"), {});
        bool ok = false;
        int timeoutS = info.value(0).trimmed().toInt(&ok);
        if (!ok || timeoutS <= 0)
            timeoutS = kDefaultBrokerTimeoutS;
        keepAliveMs = static_cast<int>(static_cast<qint64>(timeoutS) * 1000 * 45 / 100);
        brokerTimeoutS = timeoutS;
        signedOn = true;
        ++sessions;
        restartKeepAlive();
        return true;
    } catch (...) {
        drop();
        throw;
    }
}

TRPCBroker::Impl::AvOutcome TRPCBroker::Impl::sendCodes(SignOnUi::Codes& codes, QString& message)
{
    WipeOnExit wipeAccess(codes.access);
    WipeOnExit wipeVerify(codes.verify);

    std::string plain;
    plain.reserve(static_cast<std::size_t>(codes.access.size() + codes.verify.size() + 1));
    plain.append(codes.access.constData(), static_cast<std::size_t>(codes.access.size()));
    plain.push_back(';');
    plain.append(codes.verify.constData(), static_cast<std::size_t>(codes.verify.size()));
    std::vector<xwb::Param> params { literal(cipher().encrypt(plain)) };
    broker::wipe(plain);
    QStringList answer;
    try {
        answer = call(QStringLiteral("XUS AV CODE"), params, true);
    } catch (...) {
        broker::wipe(params.front().value);
        throw;
    }
    broker::wipe(params.front().value);
    keepAccess(codes.access);
    broker::wipe(codes.access);

    if (answer.size() < 3)
        throw EBrokerError(EBrokerError::Kind::Malformed,
            "Malformed reply from " + where() + " to XUS AV CODE: fewer than three lines.");
    if (answer.at(1) == QLatin1String("1")) {
        q.mSignOnUi->showText(answer.value(3));
        bye();
        return AvOutcome::Stop;
    }
    if (answer.at(2) == QLatin1String("1"))
        return changeVerify(codes.verify, answer.value(3)) ? AvOutcome::SignedOn : AvOutcome::Stop;
    if (answer.at(0).trimmed().isEmpty() || answer.at(0) == QLatin1String("0")) {
        message = answer.value(3);
        if (message.isEmpty())
            message = QStringLiteral("The server refused the sign-on.");
        return AvOutcome::Retry;
    }
    const QString hello = greeting(answer);
    if (!hello.isEmpty())
        q.mSignOnUi->showGreeting(hello);
    return AvOutcome::SignedOn;
}

bool TRPCBroker::Impl::changeVerify(QByteArray& oldVerify, const QString& firstMessage)
{
    QString message
        = firstMessage.isEmpty() ? QStringLiteral("VERIFY CODE must be changed before continued use.") : firstMessage;
    for (;;) {
        std::optional<SignOnUi::NewVerify> fresh = q.mSignOnUi->askNewVerify(message);
        if (!fresh) {
            bye();
            return false;
        }
        WipeOnExit wipeNew(fresh->newVerify);
        WipeOnExit wipeConfirm(fresh->confirm);
        // The server does not compare the confirmation; we do, before anything is sent.
        if (fresh->newVerify != fresh->confirm) {
            message = QStringLiteral("The new verify code and its confirmation do not match. Please enter them again.");
            continue;
        }
        std::string oldPlain = bytesOf(oldVerify);
        std::string newPlain = bytesOf(fresh->newVerify);
        std::string confirmPlain = bytesOf(fresh->confirm);
        // "^" is in no cipher row, so it survives as the separator.
        std::vector<xwb::Param> params { literal(
            cipher().encrypt(oldPlain) + "^" + cipher().encrypt(newPlain) + "^" + cipher().encrypt(confirmPlain)) };
        broker::wipe(oldPlain);
        broker::wipe(newPlain);
        broker::wipe(confirmPlain);
        QStringList answer;
        try {
            answer = call(QStringLiteral("XUS CVC"), params, true);
        } catch (...) {
            broker::wipe(params.front().value);
            throw;
        }
        broker::wipe(params.front().value);

        const QString code = answer.value(0).trimmed();
        if (code == QLatin1String("0"))
            return true;
        if (code == QLatin1String("99") || code.isEmpty()) {
            q.mSignOnUi->showText(answer.value(1).isEmpty()
                    ? QStringLiteral("The server has no sign-on waiting for a verify-code change.")
                    : answer.value(1));
            bye();
            return false;
        }
        message
            = answer.value(1).isEmpty() ? QStringLiteral("The server refused the new verify code.") : answer.value(1);
    }
}

bool TRPCBroker::Impl::openContext(const QString& context)
{
    std::vector<xwb::Param> params { literal(cipher().encrypt(encode(context))) };
    try {
        const QStringList answer = call(QStringLiteral("XWB CREATE CONTEXT"), params);
        return answer.value(0) == QLatin1String("1");
    } catch (const EBrokerError& e) {
        // A refused context comes as an error reply; the connection itself is still good.
        if (e.kind() == EBrokerError::Kind::ErrorReply)
            return false;
        throw;
    }
}

bool TRPCBroker::CreateContext(const QString& context)
{
    d->probe();
    if (!Connected() && !d->signOn())
        return false;
    const bool opened = d->openContext(context);
    if (opened)
        mContext = context;
    return opened;
}
