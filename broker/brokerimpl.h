// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside of TRPCBroker, shared by the transport and the sign-on code. Not for use outside broker/.

#include "broker/trpcbroker.h"

#include "xwb/cipher.h"
#include "xwb/message.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <optional>
#include <string>
#include <vector>

struct TRPCBroker::Impl {
    explicit Impl(TRPCBroker& owner);

    TRPCBroker& q;
    QTcpSocket* socket = nullptr;
    QTimer* keepAlive = nullptr;
    QTimer* callTimer = nullptr;
    // The reply being waited for; the socket's signals, connected once per connection, fill it in.
    enum class Wait { Idle, Pending, Done, Malformed, Lost, TimedOut };
    Wait wait = Wait::Idle;
    xwb::Reply reply;
    std::string malformed;
    QEventLoop* waitLoop = nullptr;
    std::string buffer;
    // An M error reply completed at its first EOT; the server's second one may still be on its way.
    bool strayEot = false;
    // Some byte of the answer being waited for has come.
    bool answered = false;
    // The last request that failed on a closed line provably reached no program at the server (see linkwait.cpp).
    bool untaken = false;
    quint64 sessions = 0; // sign-ons that opened a server session: each one starts with nothing loaded
    std::vector<char> scratch;
    bool signedOn = false;
    bool inCall = false;
    // Since the last answer; the keep-alive goes out only after a whole interval of quiet.
    QElapsedTimer quiet;
    enum class Charset { Cp1252, Latin1, Utf8 };
    Charset charset = Charset::Cp1252;
    std::optional<xwb::Cipher> table;
    int keepAliveMs = 81000;
    int brokerTimeoutS = 0;
    int userTimeoutS = 0;
    // The access code of the signed-on user, kept for checking the verify code again; held XOR-masked with a
    // random pad so it never sits in memory as typed, and wiped by bye().
    std::string keptAccess;
    std::string keptPad;
    // Replies have no length limit on the wire; this only stops a runaway peer from exhausting memory.
    std::size_t maxReplyBytes = 64u << 20;

    /// "host:port", for error texts.
    std::string where() const;
    /// The text in the wire's character set. Throws EBrokerError for a character the set lacks.
    std::string encode(const QString& text) const;
    QString decode(std::string_view bytes) const;
    const xwb::Cipher& cipher() const { return table ? *table : xwb::Cipher::standard(); }

    /// Opens the TCP connection. Throws EBrokerError (Connect or Timeout).
    void connectSocket();
    /// Sends one request and waits for its reply. `secret` wipes the request bytes once written.
    /// Throws EBrokerError (Lost, Timeout, Malformed); error segments are left to the caller.
    xwb::Reply roundTrip(std::string& request, const QString& name, bool secret);
    /// Writes the request; false when the line is found closed (`untaken` says whether it got out at all).
    bool sendRequest(const std::string& request);
    /// Waits for the answer to the request just sent, or its failure (the time-out included).
    void awaitReply();
    void awaitQuickly(const QElapsedTimer& clock);
    /// A line closed before any answer: sets `untaken` when the server shows it never read the request.
    void closedUnanswered(int fd, const QElapsedTimer& clock);
    /// Bytes of the answer, as they come.
    void takeBytes(const char* data, std::size_t size);
    void onReadable();
    /// Takes the second EOT of the last M error reply off the front of the waiting bytes, when it is there.
    void dropStrayEot();
    void onLost();
    void finishWait(Wait outcome);
    /// One RPC: reply lines, or EBrokerError (also ErrorReply and MError).
    QStringList call(const QString& name, const std::vector<xwb::Param>& params, bool secret = false);
    /// Closes the connection without ceremony; afterwards the broker is not connected.
    void drop();
    /// Says "#BYE#" when the line is still up, then drops.
    void bye();
    void restartKeepAlive();
    void keepAliveTick();

    /// Connect, handshake and sign-on setup; true when the server says the user is signed on already. Otherwise
    /// `intro` gets the server's banner.
    bool openLine(QString& intro);
    /// Handshake and sign-on; false when the person cancels or the server refuses for good. `firstMessage` is
    /// shown with the first prompt (why the sign-on window appears).
    bool signOn(const QString& firstMessage = QString());
    /// XWB CREATE CONTEXT on the signed-on connection; false when the server refuses the context.
    bool openContext(const QString& context);
    /// Lets a connection that the server closed while idle show as closed, without sending anything.
    void probe();
    /// The call path's repair of a lost connection: sign on again and reopen the last context, or throw.
    void reopen(const QString& procedure);
    /// True when a call that failed with `error` never reached the server and may go again after reopen().
    bool mayResend(const EBrokerError& error) const;
    /// One XUS AV CODE exchange and what follows from its answer.
    enum class AvOutcome { SignedOn, Retry, Stop };
    AvOutcome sendCodes(SignOnUi::Codes& codes, QString& message);
    bool changeVerify(QByteArray& oldVerify, const QString& firstMessage);

    void keepAccess(const QByteArray& access);
    void forgetAccess();
    /// TCPConnect and XUS SIGNON SETUP on a fresh connection, for the check of a verify code.
    void greetListener();
};

namespace broker {

/// Overwrites the bytes in place; for buffers that held sign-on codes.
void wipe(std::string& bytes);
void wipe(QByteArray& bytes);

} // namespace broker
