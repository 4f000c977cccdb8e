// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fakevista.h"

#include <QHostAddress>
#include <QTcpSocket>

FakeVista::FakeVista()
{
    QObject::connect(&mServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = mServer.nextPendingConnection()) {
            mBuffers[socket];
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                mBuffers.erase(socket);
                socket->deleteLater();
            });
        }
    });
    mServer.listen(QHostAddress::LocalHost, 0);
}

FakeVista::~FakeVista()
{
    // The sockets would otherwise report their end into members that are already gone.
    for (const auto& entry : mBuffers) {
        QObject::disconnect(entry.first, nullptr, this, nullptr);
        delete entry.first;
    }
    mBuffers.clear();
}

void FakeVista::onReadable(QTcpSocket* socket)
{
    std::string& buffer = mBuffers[socket];
    const QByteArray chunk = socket->readAll();
    buffer.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    for (;;) {
        xwb::Request request;
        const xwb::Decoded decoded = xwb::decodeRequest(buffer, request);
        if (decoded.status == xwb::DecodeStatus::NeedMore)
            return;
        if (decoded.status == xwb::DecodeStatus::Malformed) {
            ++mMalformed;
            socket->abort();
            return;
        }
        const std::string bytes = buffer.substr(0, decoded.consumed);
        buffer.erase(0, decoded.consumed);
        bool close = false;
        const std::string reply = answer(request, bytes, close);
        socket->write(reply.data(), static_cast<qint64>(reply.size()));
        if (close) {
            socket->disconnectFromHost();
            return;
        }
    }
}

std::string FakeVista::answer(const xwb::Request& request, const std::string& bytes, bool& close)
{
    if (request.isCommand) {
        if (request.name == "#BYE#") {
            close = true;
            return xwb::encodeValueReply("#BYE#");
        }
        return xwb::encodeValueReply("accept");
    }
    const std::string& name = request.name;
    if (name == "XUS SIGNON SETUP")
        return xwb::encodeArrayReply({ "fake", "ROU", "VAH", "/dev/null", "5", "0", "FAKE.EXAMPLE", "0" });
    if (name == "XUS INTRO MSG")
        return xwb::encodeArrayReply({ "Test listener" });
    if (name == "XUS AV CODE")
        return xwb::encodeArrayReply({ "7", "0", "0", "", "0", "0" });
    if (name == "XUS GET USER INFO")
        return xwb::encodeArrayReply({ "7", "TEST,CLERK", "Clerk Test", "1^ZEL^500", "", "", "", "300" });
    if (name == "XWB GET BROKER INFO")
        return xwb::encodeArrayReply({ "180" });
    if (name == "XWB CREATE CONTEXT")
        return xwb::encodeValueReply(mContextAnswer);
    if (name == "XWB IM HERE")
        return xwb::encodeValueReply("1");

    mCalls.push_back({ bytes, request });
    const auto it = mAnswers.find(name);
    if (it != mAnswers.end())
        return xwb::encodeArrayReply(it->second);
    return xwb::encodeArrayReply({ "answer to " + name });
}
