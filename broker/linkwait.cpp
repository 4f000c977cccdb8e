// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Sending a request and waiting for its answer. Most answers come within a millisecond or two. A pass through the
// event loop polls every descriptor of the application and wakes the loop again for each change of a socket
// notifier, which costs more than the loopback round trip itself; so the answer is first waited for on the
// socket alone, and only one that takes longer is waited for in a local event loop that keeps the windows painted.
#include "broker/trpcbroker.h"

#include "broker/brokerimpl.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace {

// Long enough for an answer from a server on the same network, short enough that nobody sees the windows wait.
constexpr int kQuickWaitMs = 5;
// How long a line found closed is watched for the reset that shows the request reached no program.
constexpr int kResetWaitMs = 1000;

#ifdef Q_OS_LINUX
/// The poll events of `fd` within `ms`; 0 when none came.
short pollFor(int fd, short events, int ms)
{
    pollfd entry { fd, events, 0 };
    const QDeadlineTimer deadline(std::max(ms, 0));
    for (;;) {
        const int ready = ::poll(&entry, 1, static_cast<int>(deadline.remainingTime()));
        if (ready > 0)
            return entry.revents;
        if (ready == 0 || errno != EINTR)
            return ready == 0 ? 0 : POLLERR;
    }
}
#endif

} // namespace

bool TRPCBroker::Impl::sendRequest(const std::string& request)
{
#ifdef Q_OS_LINUX
    if (!qobject_cast<QSslSocket*>(socket) && socket->bytesToWrite() == 0) {
        // Straight to the socket: Qt's write buffer would arm and disarm a write notifier for every request.
        const int fd = static_cast<int>(socket->socketDescriptor());
        std::size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // A line already reset: the server has no program left to run what little of this got out.
            untaken = n < 0 && (errno == EPIPE || errno == ECONNRESET);
            return false;
        }
        if (sent < request.size()) {
            // A full send buffer (a very large save): the rest goes out as the socket drains.
            socket->write(request.data() + sent, static_cast<qint64>(request.size() - sent));
            socket->flush();
        }
        return true;
    }
#endif
    socket->write(request.data(), static_cast<qint64>(request.size()));
    socket->flush();
    return true;
}

void TRPCBroker::Impl::takeBytes(const char* data, std::size_t size)
{
    buffer.append(data, size);
    dropStrayEot();
    if (!buffer.empty())
        answered = true;
    // A reply ends with an EOT, so a chunk without one cannot complete it; this keeps big replies linear.
    if (buffer.empty() || (std::memchr(data, xwb::kEot, size) == nullptr && buffer.size() <= maxReplyBytes))
        return;
    const xwb::Decoded decoded = xwb::decodeReply(buffer, reply, maxReplyBytes);
    if (decoded.status == xwb::DecodeStatus::Complete && decoded.consumed < buffer.size()) {
        malformed = "bytes after the end of the reply";
        finishWait(Wait::Malformed);
    } else if (decoded.status == xwb::DecodeStatus::Complete) {
        // Data never holds an EOT, so an EOT just before the end is the second one of an M error.
        strayEot = reply.isMError() && !(decoded.consumed >= 2 && buffer[decoded.consumed - 2] == xwb::kEot);
        buffer.clear();
        finishWait(Wait::Done);
    } else if (decoded.status == xwb::DecodeStatus::Malformed) {
        malformed = decoded.error;
        finishWait(Wait::Malformed);
    }
}

void TRPCBroker::Impl::awaitReply()
{
    QElapsedTimer clock;
    clock.start();
#ifdef Q_OS_LINUX
    if (wait == Wait::Pending && socket && socket->bytesToWrite() == 0)
        awaitQuickly(clock);
#endif
    if (wait != Wait::Pending)
        return;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        onLost();
        return;
    }
    callTimer->start(static_cast<int>(std::max<qint64>(0, q.mCallTimeoutMs - clock.elapsed())));
    QEventLoop loop;
    waitLoop = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waitLoop = nullptr;
    callTimer->stop();
}

#ifdef Q_OS_LINUX
void TRPCBroker::Impl::awaitQuickly(const QElapsedTimer& clock)
{
    const int fd = static_cast<int>(socket->socketDescriptor());
    auto* tls = qobject_cast<QSslSocket*>(socket);
    const int window = std::min(kQuickWaitMs, q.mCallTimeoutMs);
    while (wait == Wait::Pending && socket && socket->state() == QAbstractSocket::ConnectedState) {
        const auto left = static_cast<int>(window - clock.elapsed());
        if (left <= 0)
            return;
        const short ready = pollFor(fd, POLLIN | POLLRDHUP, left);
        if (ready == 0)
            return;
        if (tls) {
            // A close with nothing before it is looked at here, while the descriptor is still open; anything
            // else is for the TLS layer to read.
            int waiting = 0;
            if (!answered && (ready & (POLLRDHUP | POLLHUP | POLLERR)) && ::ioctl(fd, FIONREAD, &waiting) == 0
                && waiting == 0) {
                closedUnanswered(fd, clock);
                onLost();
                return;
            }
            tls->waitForReadyRead(std::max(1, static_cast<int>(window - clock.elapsed())));
            continue;
        }
        if (scratch.empty())
            scratch.resize(std::size_t { 64 } * 1024);
        for (;;) {
            const ssize_t n = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
            if (n > 0) {
                takeBytes(scratch.data(), static_cast<std::size_t>(n));
                if (wait != Wait::Pending)
                    return;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // The end of the stream, or a reset.
            if (!answered) {
                if (n < 0 && errno == ECONNRESET)
                    untaken = true; // reset with nothing read: the request was still unread at the server
                else
                    closedUnanswered(fd, clock);
            }
            finishWait(Wait::Lost);
            return;
        }
    }
}

void TRPCBroker::Impl::closedUnanswered(int fd, const QElapsedTimer& clock)
{
    // The line closed and not one byte of an answer came. A server that had shut the line before the request
    // arrived answers it with a reset: the request reached no program and may go again on a new connection.
    // One that read the request and then closed (a stop, a crash) sends none, and its request may have run.
    const auto left = static_cast<int>(std::min<qint64>(kResetWaitMs, q.mCallTimeoutMs - clock.elapsed()));
    const QDeadlineTimer deadline(std::max(left, 0));
    // Looked at once now (the reset may be here already) and once more when the socket next signals.
    for (int look = 0; look < 2; ++look) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            untaken = error == EPIPE || error == ECONNRESET;
            return;
        }
        // POLLHUP and POLLERR come without being asked for: the reset, or nothing before the deadline.
        if (look > 0 || pollFor(fd, 0, static_cast<int>(deadline.remainingTime())) == 0)
            return;
    }
}
#endif
