// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/broker/fakelistener.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

FakeListener::FakeListener()
{
    script("TCPConnect", { value("accept") });
    script("XUS SIGNON SETUP", { lines({ "fake", "ROU", "VAH", "/dev/null", "5", "0", "FAKE.LOCAL", "0" }) });
    script("XUS INTRO MSG", { lines({ "Welcome to the fake listener.", "Authorised use only." }) });
    script("XUS AV CODE",
        { lines({ "42", "0", "0", "", "0", "0", "", "Good morning TEST,CLERK",
            "     You last signed on today at 09:00" }) });
    script("XUS CVC", { lines({ "0" }) });
    script("XUS GET USER INFO", { lines({ "42", "TEST,CLERK", "CLERK TEST", "1^FAKE^999", "", "", "", "300", "" }) });
    script("XWB GET BROKER INFO", { lines({ "180" }) });
    script("XWB CREATE CONTEXT", { value("1") });
    script("XWB IM HERE", { value("1") });
    script("ZZ ECHO", { lines({ "echo" }) });

    QObject::connect(&mServer, &QTcpServer::newConnection, this, &FakeListener::accept);
    mServer.listen(QHostAddress::LocalHost, 0);
}

FakeListener::~FakeListener()
{
    // A socket deleted with the server still signals "disconnected", which must not reach a half-destroyed us.
    for (auto& entry : mBuffers)
        entry.first->disconnect(this);
    mServer.close();
}

void FakeListener::script(const std::string& name, std::vector<Step> steps)
{
    mScript[name] = std::deque<Step>(steps.begin(), steps.end());
}

QStringList FakeListener::names() const
{
    QStringList out;
    for (const Received& r : received)
        out.append(QString::fromStdString(r.request.name));
    return out;
}

const FakeListener::Received* FakeListener::last(const std::string& name) const
{
    for (auto it = received.rbegin(); it != received.rend(); ++it)
        if (it->request.name == name)
            return &*it;
    return nullptr;
}

int FakeListener::count(const std::string& name) const
{
    int n = 0;
    for (const Received& r : received)
        n += r.request.name == name ? 1 : 0;
    return n;
}

void FakeListener::accept()
{
    while (QTcpSocket* socket = mServer.nextPendingConnection()) {
        ++connections;
        mBuffers[socket];
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            mBuffers.erase(socket);
            socket->deleteLater();
        });
    }
}

void FakeListener::dropConnections()
{
    std::vector<QTcpSocket*> open;
    for (auto& entry : mBuffers)
        open.push_back(entry.first);
    for (QTcpSocket* socket : open)
        socket->disconnectFromHost();
}

FakeListener::Step FakeListener::next(const std::string& name)
{
    auto it = mScript.find(name);
    if (it == mScript.end() || it->second.empty())
        return refuse("Remote Procedure '" + name + "' doesn't exist on the server.");
    Step step = it->second.front();
    if (it->second.size() > 1)
        it->second.pop_front();
    return step;
}

void FakeListener::serve(QTcpSocket* socket)
{
    auto found = mBuffers.find(socket);
    if (found == mBuffers.end())
        return;
    std::string& buffer = found->second;
    const QByteArray chunk = socket->readAll();
    buffer.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    for (;;) {
        xwb::Request request;
        const xwb::Decoded decoded = xwb::decodeRequest(buffer, request);
        if (decoded.status == xwb::DecodeStatus::NeedMore)
            return;
        if (decoded.status == xwb::DecodeStatus::Malformed) {
            socket->abort();
            return;
        }
        received.push_back({ request, buffer.substr(0, decoded.consumed) });
        buffer.erase(0, decoded.consumed);
        if (onRequest)
            onRequest(request);
        if (request.name == "#BYE#") {
            const std::string bye = xwb::encodeValueReply("#BYE#");
            socket->write(bye.data(), static_cast<qint64>(bye.size()));
            socket->disconnectFromHost();
            return;
        }
        const Step step = next(request.name);
        if (step.delayMs > 0) {
            QTimer::singleShot(step.delayMs, socket,
                [socket, bytes = step.bytes] { socket->write(bytes.data(), static_cast<qint64>(bytes.size())); });
            continue;
        }
        if (!step.bytes.empty())
            socket->write(step.bytes.data(), static_cast<qint64>(step.bytes.size()));
        if (!step.tail.empty()) {
            socket->flush();
            QTimer::singleShot(step.tailMs, socket,
                [socket, bytes = step.tail] { socket->write(bytes.data(), static_cast<qint64>(bytes.size())); });
        }
        if (step.kind == Step::Kind::Close) {
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
    }
}

std::optional<SignOnUi::Codes> ScriptedSignOn::askCodes(const QString& intro, const QString& message)
{
    intros.append(intro);
    codeMessages.append(message);
    if (whileAsking)
        whileAsking();
    if (codes.empty()) {
        ++unexpected;
        return std::nullopt;
    }
    std::optional<Codes> answer;
    if (codes.front())
        answer = Codes { std::move(codes.front()->first), std::move(codes.front()->second) };
    codes.pop_front();
    return answer;
}

std::optional<SignOnUi::NewVerify> ScriptedSignOn::askNewVerify(const QString& message)
{
    verifyMessages.append(message);
    if (newVerify.empty()) {
        ++unexpected;
        return std::nullopt;
    }
    std::optional<NewVerify> answer;
    if (newVerify.front()) {
        answer.emplace();
        answer->newVerify = std::move(newVerify.front()->first);
        answer->confirm = std::move(newVerify.front()->second);
    }
    newVerify.pop_front();
    return answer;
}
