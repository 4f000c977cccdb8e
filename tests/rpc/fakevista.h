// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "broker/trpcbroker.h"
#include "xwb/message.h"

#include <QTcpServer>

#include <map>
#include <string>
#include <utility>
#include <vector>

class QTcpSocket;

// A listener on loopback that signs anybody on and records every registration call as it arrived on the wire.
class FakeVista : public QObject {
    Q_OBJECT
public:
    struct Received {
        std::string bytes; // the whole request frame
        xwb::Request request; // as the server-side parser reads it
    };

    FakeVista();
    ~FakeVista() override;
    quint16 port() const { return mServer.serverPort(); }
    /// Lines answered to a procedure; others get one line naming the procedure.
    void setAnswer(const std::string& procedure, std::vector<std::string> lines)
    {
        mAnswers[procedure] = std::move(lines);
    }
    /// What "XWB CREATE CONTEXT" answers: "1" grants the context, anything else refuses it.
    void setContextAnswer(std::string answer) { mContextAnswer = std::move(answer); }
    /// Calls other than the handshake, sign-on and keep-alive, in arrival order.
    const std::vector<Received>& calls() const { return mCalls; }
    void clearCalls() { mCalls.clear(); }
    /// Requests the parser refused.
    int malformed() const { return mMalformed; }

private:
    void onReadable(QTcpSocket* socket);
    std::string answer(const xwb::Request& request, const std::string& bytes, bool& close);

    QTcpServer mServer;
    std::map<QTcpSocket*, std::string> mBuffers;
    std::map<std::string, std::vector<std::string>> mAnswers;
    std::vector<Received> mCalls;
    std::string mContextAnswer = "1";
    int mMalformed = 0;
};

// Answers the broker's sign-on prompt without a person.
class FixedSignOn : public SignOnUi {
public:
    std::optional<Codes> askCodes(const QString&, const QString&) override
    {
        return Codes { QByteArray("RPCTEST1"), QByteArray("rpctest1!") };
    }
    std::optional<NewVerify> askNewVerify(const QString&) override { return std::nullopt; }
    void showText(const QString&) override { }
};
