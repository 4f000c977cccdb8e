// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The test server host's control connection: each message a 4-byte big-endian length, then a QDataStream of the
// verb and its fields. Requests: "hello" token kind, "start" setup, "stop", "restart", "query" sql params,
// "admin" args input. Every reply begins with ok and why.
#pragma once

#include <QByteArray>
#include <QString>

class QTcpSocket;

namespace zeltest::control {

/// Generous for a query's rows; a length past it is a broken peer, not a message.
constexpr quint32 kMaxMessage = 64U * 1024U * 1024U;
/// The QDataStream version both ends write, whatever Qt each was built with.
constexpr int kStreamVersion = 21; // QDataStream::Qt_6_0

/// Sends one message; false when the connection broke.
bool send(QTcpSocket& socket, const QByteArray& message);
/// Waits up to `timeoutMs` (-1: as long as the peer lives) for one message; false, with `why`, when the
/// connection closed, broke or stayed silent.
bool receive(QTcpSocket& socket, QByteArray& message, int timeoutMs, QString& why);

} // namespace zeltest::control
