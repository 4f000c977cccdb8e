// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/trpcbroker.h"

#include "broker/brokerimpl.h"
#include "broker/tlslink.h"
#include "text/cp1252.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

std::string seconds(int ms)
{
    const int whole = ms / 1000;
    const int tenths = (ms % 1000) / 100;
    return tenths ? std::to_string(whole) + "." + std::to_string(tenths) + " s" : std::to_string(whole) + " s";
}

xwb::ParamType wireType(TParamType type)
{
    switch (type) {
    case TParamType::literal:
        return xwb::ParamType::Literal;
    case TParamType::reference:
        return xwb::ParamType::Reference;
    case TParamType::list:
        return xwb::ParamType::List;
    case TParamType::global:
        return xwb::ParamType::Global;
    case TParamType::empty:
        return xwb::ParamType::Empty;
    }
    return xwb::ParamType::Literal;
}

} // namespace

namespace broker {

void wipe(std::string& bytes)
{
    // Through a volatile pointer so the stores are not dropped as dead.
    volatile char* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

} // namespace broker

TRPCBroker::Impl::Impl(TRPCBroker& owner)
    : q(owner)
{
}

std::string TRPCBroker::Impl::where() const { return q.Server.toStdString() + ":" + std::to_string(q.ListenerPort); }

std::string TRPCBroker::Impl::encode(const QString& text) const
{
    QByteArray bytes;
    bool ok = true;
    switch (charset) {
    case Charset::Utf8:
        bytes = text.toUtf8();
        break;
    case Charset::Latin1:
        for (const QChar c : text)
            ok = ok && c.unicode() <= 0xFF;
        if (ok)
            bytes = text.toLatin1();
        break;
    case Charset::Cp1252:
        ok = text::toCp1252(text, bytes);
        break;
    }
    // A replacement character would be stored as if it had been typed, and the call would report success.
    if (!ok) {
        QString bad;
        for (const QChar c : text)
            if (bad.isEmpty() && (charset == Charset::Latin1 ? c.unicode() > 0xFF : !text::isCp1252(QString(c))))
                bad = c;
        const std::string set = charset == Charset::Latin1 ? "Latin-1" : "Windows-1252";
        throw EBrokerError(EBrokerError::Kind::General,
            "Cannot send to " + where() + ": \"" + bad.toStdString() + "\" has no " + set + " byte.",
            "\"" + bad.toStdString() + "\" is a character the server cannot store; nothing was sent.");
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString TRPCBroker::Impl::decode(std::string_view bytes) const
{
    const auto size = static_cast<qsizetype>(bytes.size());
    switch (charset) {
    case Charset::Utf8:
        return QString::fromUtf8(bytes.data(), size);
    case Charset::Latin1:
        return QString::fromLatin1(bytes.data(), size);
    case Charset::Cp1252:
        break;
    }
    return text::fromCp1252(bytes.data(), size);
}

void TRPCBroker::Impl::connectSocket()
{
    drop();
    if (q.ListenerPort <= 0 || q.ListenerPort > 65535)
        throw EBrokerError(EBrokerError::Kind::Connect, "Unable to connect to " + where() + ": invalid port.");

    // TLS is never given up for plain: a refused handshake fails the connection.
    const bool useTls = q.UseSecureConnection == TSecure::secureTLS;
    socket = broker::makeLinkSocket(useTls, q.TlsCaFile, where(), &q);
    auto* tls = qobject_cast<QSslSocket*>(socket);

    QEventLoop loop;
    QObject context;
    bool timedOut = false;
    QList<QSslError> tlsErrors;
    bool tcpUp = false;
    // Over TLS the link stands once the handshake is through, not when TCP is.
    if (tls) {
        QObject::connect(tls, &QSslSocket::connected, &context, [&] { tcpUp = true; });
        QObject::connect(tls, &QSslSocket::encrypted, &context, [&] { loop.quit(); });
        QObject::connect(tls, &QSslSocket::sslErrors, &context, [&](const QList<QSslError>& e) { tlsErrors = e; });
    } else {
        QObject::connect(socket, &QTcpSocket::connected, &context, [&] { loop.quit(); });
    }
    QObject::connect(socket, &QTcpSocket::errorOccurred, &context, [&] { loop.quit(); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &context, [&] {
        timedOut = true;
        loop.quit();
    });
    timer.start(q.mConnectTimeoutMs);
    if (tls)
        tls->connectToHostEncrypted(q.Server, static_cast<quint16>(q.ListenerPort));
    else
        socket->connectToHost(q.Server, static_cast<quint16>(q.ListenerPort));
    auto ready = [&] { return tls ? tls->isEncrypted() : socket->state() == QAbstractSocket::ConnectedState; };
    if (!ready() && socket->error() == QAbstractSocket::UnknownSocketError)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (ready() && socket->state() == QAbstractSocket::ConnectedState) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Made once per connection rather than per call: a call is short enough for this to show.
        // A socket already given up on may still signal; only the current one speaks for the call.
        QTcpSocket* current = socket;
        QObject::connect(socket, &QTcpSocket::readyRead, &q, [this, current] {
            if (current == socket)
                onReadable();
        });
        auto lost = [this, current] {
            if (current == socket)
                onLost();
        };
        QObject::connect(socket, &QTcpSocket::disconnected, &q, lost);
        // A time-out here is only a short wait for bytes running out (the probe, a call's first wait over TLS);
        // the line is still up.
        QObject::connect(socket, &QTcpSocket::errorOccurred, &q, [lost](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::SocketTimeoutError)
                lost();
        });
        return;
    }
    std::string why;
    EBrokerError::Kind kind = EBrokerError::Kind::Connect;
    if (timedOut) {
        why = "no answer within " + seconds(q.mConnectTimeoutMs);
        kind = EBrokerError::Kind::Timeout;
    } else if (tls && (tcpUp || !tlsErrors.isEmpty())) {
        const std::string refusal = broker::tlsRefusal(tlsErrors, q.Server, socket->errorString());
        drop();
        throw EBrokerError(EBrokerError::Kind::Connect,
            "Refused the TLS connection to " + where() + ": " + refusal + ". Nothing was sent.");
    } else if (socket->error() == QAbstractSocket::ConnectionRefusedError) {
        why = "connection refused";
    } else if (socket->error() == QAbstractSocket::HostNotFoundError) {
        why = "host not found";
    } else {
        why = socket->errorString().toStdString();
    }
    drop();
    throw EBrokerError(kind, "Unable to connect to " + where() + ": " + why + ".");
}

xwb::Reply TRPCBroker::Impl::roundTrip(std::string& request, const QString& name, bool secret)
{
    const std::string what = name.toStdString();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        if (secret)
            broker::wipe(request);
        drop();
        untaken = true;
        throw EBrokerError(
            EBrokerError::Kind::Lost, "The connection to " + where() + " is closed; " + what + " was not sent.");
    }
    dropStrayEot();
    // Calls strictly alternate with replies, so bytes waiting now answer nothing: the stream is out of step.
    if (!buffer.empty() || socket->bytesAvailable() > 0) {
        if (secret)
            broker::wipe(request);
        drop();
        throw EBrokerError(EBrokerError::Kind::Malformed,
            "Malformed reply from " + where() + ": unexpected bytes after the last reply; " + what + " was not sent.");
    }
    wait = Wait::Pending;
    answered = false;
    untaken = false;
    const bool sent = sendRequest(request);
    if (secret)
        broker::wipe(request);
    if (!sent || socket->state() != QAbstractSocket::ConnectedState)
        onLost();
    else
        onReadable();
    awaitReply();
    const Wait outcome = wait;
    wait = Wait::Idle;

    switch (outcome) {
    case Wait::Done:
        return std::move(reply);
    case Wait::Malformed:
        drop(); // the stream is out of step; nothing after this can be trusted
        throw EBrokerError(
            EBrokerError::Kind::Malformed, "Malformed reply from " + where() + " to " + what + ": " + malformed + ".");
    case Wait::TimedOut:
        drop(); // a late reply would be taken for the answer to the next call
        throw EBrokerError(EBrokerError::Kind::Timeout,
            "No reply from " + where() + " to " + what + " within " + seconds(q.mCallTimeoutMs) + ".");
    case Wait::Lost:
    case Wait::Pending:
    case Wait::Idle:
        break;
    }
    drop();
    throw EBrokerError(EBrokerError::Kind::Lost, "The connection to " + where() + " was lost during " + what + ".");
}

void TRPCBroker::Impl::finishWait(Wait outcome)
{
    wait = outcome;
    if (waitLoop)
        waitLoop->quit();
}

void TRPCBroker::Impl::dropStrayEot()
{
    if (!strayEot || !socket)
        return;
    if (buffer.empty()) {
        char next = 0;
        if (socket->peek(&next, 1) != 1)
            return;
        if (next == xwb::kEot)
            socket->read(&next, 1);
    } else if (buffer.front() == xwb::kEot) {
        buffer.erase(0, 1);
    }
    // Only the byte right after that reply can be its second EOT; anything else is the stream's own.
    strayEot = false;
}

void TRPCBroker::Impl::onReadable()
{
    // Bytes between calls are left in the socket; the next call finds them and refuses to go on.
    if (!socket)
        return;
    if (wait != Wait::Pending) {
        dropStrayEot();
        return;
    }
    const QByteArray chunk = socket->readAll();
    takeBytes(chunk.constData(), static_cast<std::size_t>(chunk.size()));
}

void TRPCBroker::Impl::onLost()
{
    onReadable(); // a reply may have arrived together with the close
    if (wait == Wait::Pending)
        finishWait(Wait::Lost);
}

QStringList TRPCBroker::Impl::call(const QString& name, const std::vector<xwb::Param>& params, bool secret)
{
    if (inCall)
        throw EBrokerError(EBrokerError::Kind::General,
            "A call to " + where() + " is still running; " + name.toStdString() + " was not sent.");
    inCall = true;
    struct Done {
        Impl& d;
        ~Done()
        {
            d.inCall = false;
            d.quiet.start();
            // Left running between calls (arming a timer twice a call shows in a call's cost); a lost line
            // stopped it.
            if (!d.keepAlive->isActive())
                d.restartKeepAlive();
            emit d.q.busyChanged(false);
        }
    } done { *this };
    emit q.busyChanged(true);

    xwb::Request wire;
    wire.name = encode(name);
    wire.rpcVersion = encode(q.RpcVersion);
    wire.params = params;
    // Refuse rather than let the encoder drop what the wire cannot carry (an EOT, an empty subscript).
    xwb::Result<std::string> encoded = xwb::tryEncodeRequest(wire);
    if (secret)
        for (xwb::Param& p : wire.params)
            broker::wipe(p.value);
    if (!encoded)
        throw EBrokerError("Cannot send " + name.toStdString() + " to " + where() + ": " + encoded.error() + ".");
    std::string& request = encoded.value();
    const xwb::Reply answer = roundTrip(request, name, secret);
    const std::string what = name.toStdString();
    // The server's own words are the message; who answered and for which call go to the details.
    if (!answer.security.empty()) {
        const std::string said = decode(answer.security).toStdString();
        throw EBrokerError(
            EBrokerError::Kind::ErrorReply, "Error returned by " + where() + " for " + what + ": " + said, said);
    }
    if (!answer.error.empty()) {
        std::string text = answer.data;
        if (!text.empty() && text.front() == '\x18')
            text.erase(0, 1);
        const std::string said = decode(text).toStdString();
        const std::string code = decode(answer.error).toStdString();
        throw EBrokerError(EBrokerError::Kind::ErrorReply,
            "Error returned by " + where() + " for " + what + ": " + code + " " + said, said.empty() ? code : said);
    }
    if (answer.isMError())
        throw EBrokerError(EBrokerError::Kind::MError,
            "M error returned by " + where() + " for " + what + ": "
                + decode(std::string_view(answer.data).substr(1)).toStdString());

    QStringList lines;
    for (const std::string& line : xwb::splitLines(answer.data))
        lines.append(decode(line));
    return lines;
}

void TRPCBroker::Impl::drop()
{
    signedOn = false;
    if (keepAlive)
        keepAlive->stop();
    buffer.clear();
    strayEot = false;
    if (socket) {
        QTcpSocket* old = socket;
        socket = nullptr;
        old->disconnect(&q);
        old->abort();
        // Not deleted here: this may run inside one of the socket's own signals.
        old->deleteLater();
    }
}

void TRPCBroker::Impl::bye()
{
    forgetAccess();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        drop();
        return;
    }
    const std::string bytes = xwb::encodeBye();
    socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket->flush();
    // A graceful close, so "#BYE#" is delivered; the socket deletes itself once closed (or with the broker).
    QTcpSocket* closing = socket;
    socket = nullptr;
    drop();
    closing->disconnect(&q);
    QObject::connect(closing, &QAbstractSocket::disconnected, closing, &QObject::deleteLater);
    closing->disconnectFromHost();
}

void TRPCBroker::Impl::restartKeepAlive()
{
    if (signedOn && socket && keepAliveMs > 0)
        keepAlive->start(keepAliveMs);
}

void TRPCBroker::Impl::keepAliveTick()
{
    if (inCall || !signedOn)
        return;
    // Calls since the timer was armed kept the line alive; the pulse is due a whole interval after the last.
    if (quiet.isValid() && quiet.elapsed() < keepAliveMs) {
        keepAlive->start(static_cast<int>(keepAliveMs - quiet.elapsed()));
        return;
    }
    try {
        call(QStringLiteral("XWB IM HERE"), {});
    } catch (const EBrokerError&) {
        // A dead line is noticed by the next real call, which reports it; the timer must not throw into the loop.
    }
}

std::string EBrokerError::plainMessage(Kind kind)
{
    switch (kind) {
    case Kind::Connect:
        return "The server cannot be reached just now. Your work is kept; try again when the server is back.";
    case Kind::Timeout:
        return "The server did not answer in time. Your work is kept; try again.";
    case Kind::Lost:
        return "The connection to the server was lost. Your work is kept; the next command connects again.";
    case Kind::NotConnected:
        return "Not connected to the server. Your work is kept; the next command connects again.";
    case Kind::Malformed:
        return "The server's answer could not be read. Your work is kept; try again.";
    case Kind::MError:
        return "The server ran into an error with this request. Your work is kept.";
    case Kind::ErrorReply:
    case Kind::General:
        break;
    }
    return {};
}

TRPCBroker::TRPCBroker(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>(*this))
{
    d->callTimer = new QTimer(this);
    d->callTimer->setSingleShot(true);
    QObject::connect(d->callTimer, &QTimer::timeout, this, [this] {
        if (d->wait == Impl::Wait::Pending)
            d->finishWait(Impl::Wait::TimedOut);
    });
    d->keepAlive = new QTimer(this);
    d->keepAlive->setSingleShot(true);
    QObject::connect(d->keepAlive, &QTimer::timeout, this, [this] { d->keepAliveTick(); });
}

TRPCBroker::~TRPCBroker() { d->bye(); }

bool TRPCBroker::Connected() const
{
    return d->signedOn && d->socket && d->socket->state() == QAbstractSocket::ConnectedState;
}

void TRPCBroker::setClearParameters(bool on)
{
    mClearParameters = on;
    if (on)
        Param.Clear();
}

void TRPCBroker::setClearResults(bool on)
{
    mClearResults = on;
    if (on)
        Results.clear();
}

void TRPCBroker::setEncoding(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("windows-1252") || n == QLatin1String("cp1252"))
        d->charset = Impl::Charset::Cp1252;
    else if (n == QLatin1String("latin1") || n == QLatin1String("latin-1") || n == QLatin1String("iso-8859-1"))
        d->charset = Impl::Charset::Latin1;
    else if (n == QLatin1String("utf8") || n == QLatin1String("utf-8"))
        d->charset = Impl::Charset::Utf8;
    else
        throw EBrokerError(
            "Unknown broker text encoding \"" + name.toStdString() + "\" (windows-1252, latin1 or utf8).");
}

void TRPCBroker::setCipherTable(const QString& path)
{
    if (path.isEmpty()) {
        d->table.reset();
        return;
    }
    xwb::Result<xwb::Cipher> loaded = xwb::Cipher::fromFile(path.toStdString());
    if (!loaded)
        throw EBrokerError("Cannot use the cipher table " + path.toStdString() + ": " + loaded.error());
    d->table = std::move(loaded.value());
}

void TRPCBroker::setMaxReplyBytes(std::size_t bytes) { d->maxReplyBytes = bytes; }

int TRPCBroker::keepAliveIntervalMs() const { return d->keepAliveMs; }

void TRPCBroker::Call()
{
    if (mClearResults)
        Results.clear();
    if (RemoteProcedure.isEmpty())
        throw EBrokerError("No remote procedure was named for the call to " + d->where() + ".");

    std::vector<xwb::Param> params;
    params.reserve(static_cast<std::size_t>(Param.Count()));
    for (int i = 0; i < Param.Count(); ++i) {
        const TParamRecord& record = Param.at(i);
        xwb::Param p;
        p.type = wireType(record.PType);
        if (p.type == xwb::ParamType::List || p.type == xwb::ParamType::Global) {
            for (const auto& [subscript, value] : record.Mult.entries())
                p.mult.emplace_back(d->encode(subscript), d->encode(value));
        } else {
            p.value = d->encode(record.Value);
        }
        params.push_back(std::move(p));
    }
    // Encoded first: a text the wire cannot carry is refused before anyone is asked to sign on again.
#ifndef Q_OS_LINUX
    // Only the Linux wait sees a line closed between calls when the call finds it shut; elsewhere such a call
    // would wait for its time-out, so the close is looked for before the call, as the event loop would.
    d->probe();
#endif
    if (!Connected())
        d->reopen(RemoteProcedure);
    try {
        Results = d->call(RemoteProcedure, params);
    } catch (const EBrokerError& e) {
        // A line that closed while idle (a server's idle time-out or restart the event loop has not yet seen)
        // shows here, when the call finds it shut; the call goes again only if the server never read it.
        if (!d->mayResend(e))
            throw;
        d->reopen(RemoteProcedure);
        Results = d->call(RemoteProcedure, params);
    }
}

void TRPCBroker::disconnect()
{
    // A session ended on purpose is not opened again by the next call; only CreateContext starts a new one.
    mContext.clear();
    d->bye();
}
