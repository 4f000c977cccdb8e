// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The call path's repair of a lost connection: a server that restarted, or closed an idle connection, is
// connected to again and the clerk signs on again; then the call goes out, or goes again when the closed line
// showed that the server never read it. Nothing typed is lost on the way.
#include "broker/trpcbroker.h"

#include "broker/brokerimpl.h"

#include <QTcpSocket>

void TRPCBroker::Impl::probe()
{
    // A zero wait reads what has arrived, and so notices a close that the event loop has not yet seen. Only
    // between calls: bytes read here stay in the socket, where the next call finds them out of step.
    if (socket && wait == Wait::Idle && socket->state() == QAbstractSocket::ConnectedState)
        socket->waitForReadyRead(0);
}

bool TRPCBroker::stillConnected()
{
    d->probe();
    return Connected();
}

quint64 TRPCBroker::sessionNumber() const { return d->sessions; }

bool TRPCBroker::Impl::mayResend(const EBrokerError& error) const
{
    // Only a session that once stood is opened again, and only a request that reached no program goes twice.
    return error.kind() == EBrokerError::Kind::Lost && untaken && !q.mContext.isEmpty() && q.mSignOnUi != nullptr;
}

void TRPCBroker::Impl::reopen(const QString& procedure)
{
    const std::string what = procedure.toStdString();
    const bool wasOpen = socket != nullptr;
    drop();
    // Only a session that once stood is opened again; before the first sign-on there is nothing to go back to.
    if (q.mContext.isEmpty() || !q.mSignOnUi)
        throw EBrokerError(EBrokerError::Kind::NotConnected,
            (wasOpen ? "The connection to " + where() + " has closed; " : "Not connected to " + where() + "; ")
                + "cannot call " + what + ".");

    bool signedOnAgain = false;
    try {
        signedOnAgain = signOn(
            QStringLiteral("The connection to the server was closed. Sign on again to go on; your work is kept."));
    } catch (const EBrokerError& e) {
        throw EBrokerError(
            e.kind(), std::string(e.what()) + " " + what + " was not sent.", e.hasMessage() ? e.message() : "");
    }
    if (!signedOnAgain)
        throw EBrokerError(EBrokerError::Kind::NotConnected,
            "Not signed on to " + where() + " again; " + what + " was not sent.",
            "You are not signed on, so nothing was sent. Your work is kept; choose the command again to sign on.");
    if (!openContext(q.mContext)) {
        drop();
        throw EBrokerError(EBrokerError::Kind::NotConnected,
            "The server at " + where() + " refused the context " + q.mContext.toStdString()
                + " after signing on again; " + what + " was not sent.",
            "The server no longer lets you use this program. Your work is kept; ask your site manager.");
    }
}
