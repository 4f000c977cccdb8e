// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/support/controlwire.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QtEndian>

namespace zeltest::control {

namespace {

    /// Reads exactly `size` bytes into `out`.
    bool readExactly(QTcpSocket& socket, qint64 size, QByteArray& out, QDeadlineTimer deadline, QString& why)
    {
        out.clear();
        while (out.size() < size) {
            // The wait happens only when nothing is buffered, so bytes that have already arrived
            // are still taken after the deadline has passed.
            if (socket.bytesAvailable() == 0) {
                const int wait = deadline.isForever() ? -1 : static_cast<int>(deadline.remainingTime());
                // A wait of 0 means the deadline is spent, while -1 makes waitForReadyRead block
                // without a limit.
                if (wait == 0 || !socket.waitForReadyRead(wait)) {
                    why = socket.state() == QAbstractSocket::ConnectedState
                        ? QStringLiteral("no answer on the control connection")
                        : QStringLiteral("the control connection closed: ") + socket.errorString();
                    return false;
                }
            }
            // The read is capped at what is still missing, so bytes of a following message stay in
            // the socket for the next call.
            out += socket.read(size - out.size());
        }
        return true;
    }

} // namespace

bool send(QTcpSocket& socket, const QByteArray& message)
{
    if (static_cast<quint64>(message.size()) > kMaxMessage)
        return false;
    char head[4];
    // The length goes out high byte first: 258 bytes are announced as 00 00 01 02.
    qToBigEndian(static_cast<quint32>(message.size()), head);
    if (socket.write(head, sizeof head) != sizeof head || socket.write(message) != message.size())
        return false;
    // write() only queues the bytes; this loop pushes them out. The 30 seconds apply to each wait,
    // not to the whole message.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(30000))
            return false;
    }
    return true;
}

bool receive(QTcpSocket& socket, QByteArray& message, int timeoutMs, QString& why)
{
    // One deadline covers both length and body, so a slow length leaves less time for the body.
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    QByteArray head;
    if (!readExactly(socket, 4, head, deadline, why))
        return false;
    const quint32 size = qFromBigEndian<quint32>(head.constData());
    // The body stays unread here, so the socket no longer stands at the start of a message.
    if (size > kMaxMessage) {
        why = QStringLiteral("a control message of %1 bytes").arg(size);
        return false;
    }
    return readExactly(socket, size, message, deadline, why);
}

} // namespace zeltest::control
