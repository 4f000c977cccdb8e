// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "text/detailederror.h"
#include "text/signoncodes.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QTcpSocket;
class QTimer;

/// Every broker failure. what() names the host, the port and the procedure; message() says it in plain words
/// (the server's own text for a refusal), so a clerk reads that and the technical line goes to the details.
class EBrokerError : public text::EDetailedError {
public:
    /// What went wrong, for callers that react differently (the command-line tool's exit status).
    enum class Kind { General, Connect, Lost, Timeout, ErrorReply, MError, Malformed, NotConnected };

    explicit EBrokerError(const std::string& text)
        : text::EDetailedError(text)
    {
    }
    /// `message` empty: the plain sentence for the kind.
    EBrokerError(Kind kind, const std::string& text, const std::string& message = {})
        : text::EDetailedError(text, message.empty() ? plainMessage(kind) : message)
        , mKind(kind)
    {
    }
    Kind kind() const { return mKind; }
    /// The sentence a clerk reads for a failure of this kind (empty for General).
    static std::string plainMessage(Kind kind);

private:
    Kind mKind = Kind::General;
};

enum class TParamType { literal, reference, list, global, empty };

/// Subscript -> value, kept in insertion order (the wire order).
class TMult {
public:
    QString& operator[](const QString& subscript);
    QString value(const QString& subscript) const;
    int count() const { return static_cast<int>(mEntries.size()); }
    const std::vector<std::pair<QString, QString>>& entries() const { return mEntries; }
    void clear() { mEntries.clear(); }

private:
    std::vector<std::pair<QString, QString>> mEntries;
};

class TParamRecord {
public:
    QString Value;
    TParamType PType = TParamType::literal;
    TMult Mult;
};

/// Parameters by position; indexing past the end adds empty records, as the component did.
class TParams {
public:
    TParamRecord& operator[](int index);
    const TParamRecord& at(int index) const { return mRecords.at(static_cast<std::size_t>(index)); }
    int Count() const { return static_cast<int>(mRecords.size()); }
    void Clear() { mRecords.clear(); }

private:
    std::vector<TParamRecord> mRecords;
};

enum class TLoginMode { lmAVCodes };
/// secureTLS: the link runs inside TLS 1.2 or later and the server's certificate is verified (never plain).
enum class TSecure { secureNone, secureTLS };

struct TLogIn {
    TLoginMode Mode = TLoginMode::lmAVCodes;
    bool PromptDivision = false;
};

/// Asks the person at the keyboard for sign-on input. The GUI forwards to the platform seam; the command-line
/// tool reads standard input. Codes are returned in buffers the broker wipes after sending.
class SignOnUi {
public:
    // One type for every prompt (SignOnCodes); the names say which fields the answer fills.
    using Codes = SignOnCodes; // access and verify
    using NewVerify = SignOnCodes; // newVerify and confirm
    virtual ~SignOnUi() = default;
    /// intro: the server's banner; message: why the last try failed (empty the first time). nullopt = Cancel.
    virtual std::optional<Codes> askCodes(const QString& intro, const QString& message) = 0;
    /// The server demands a new verify code. nullopt = Cancel.
    virtual std::optional<NewVerify> askNewVerify(const QString& message) = 0;
    /// Text to show before giving up (a fatal refusal).
    virtual void showText(const QString& text) = 0;
    /// The greeting after a sign-on (last sign-on, unsuccessful attempts since); a window may show it unobtrusively.
    virtual void showGreeting(const QString& text) { showText(text); }
};

/// The RPC broker component: one TCP connection to a VistA listener, signed on, one context, synchronous calls.
class TRPCBroker : public QObject {
    Q_OBJECT
public:
    explicit TRPCBroker(QObject* parent = nullptr);
    ~TRPCBroker() override;

    QString Server;
    int ListenerPort = 9200;
    QString RemoteProcedure;
    TParams Param;
    QStringList Results;
    bool KernelLogIn = true;
    TLogIn LogIn;
    QString RpcVersion = QStringLiteral("0");
    TSecure UseSecureConnection = TSecure::secureNone;
    /// With secureTLS: a PEM file of the authorities to trust instead of the system's store (empty: the store).
    QString TlsCaFile;

    bool Connected() const;
    /// Setting ClearParameters / ClearResults to true empties Param / Results at once, as the component did.
    void setClearParameters(bool on);
    void setClearResults(bool on);
    bool clearParameters() const { return mClearParameters; }
    bool clearResults() const { return mClearResults; }

    /// Connects and signs on first when not connected, then opens the context. Returns false when the server
    /// refuses the context or the person cancels the sign-on. Throws EBrokerError on a connection failure.
    /// A sign-on refused for good (line 1 of the XUS AV CODE answer) is shown through SignOnUi::showText and
    /// also returns false; a plain refusal asks again with the server's reason.
    bool CreateContext(const QString& context);
    /// Calls RemoteProcedure with Param; the answer lines land in Results. Throws EBrokerError.
    /// A connection that was lost (the server restarted, or closed it while idle) is opened again: connect, sign on
    /// through SignOnUi, reopen the last context, then the call. A call that finds the line closed goes again on
    /// the new connection only when the server shows it never read it (a reset answers it); one the server may
    /// have run is never sent twice.
    void Call();
    /// Connected(), after reading what has arrived: a line the server closed since is noticed here, between calls.
    bool stillConnected();
    /// Counts the server sessions signed on so far. A server session keeps what it was shown (the patient loaded);
    /// the session after a reconnect has been shown nothing, so a caller that relies on that compares this number.
    quint64 sessionNumber() const;
    /// Sends "#BYE#" and closes. The next Call() does not connect again by itself (CreateContext does).
    void disconnect();

    void setSignOnUi(SignOnUi* ui) { mSignOnUi = ui; }
    /// Milliseconds a call may take before it fails.
    void setCallTimeout(int ms) { mCallTimeoutMs = ms; }
    void setConnectTimeout(int ms) { mConnectTimeoutMs = ms; }
    /// "windows-1252" (default, also "cp1252"), "latin1" or "utf8". Throws EBrokerError on any other name.
    /// A text the set cannot carry is refused with EBrokerError, never sent with a replacement character.
    void setEncoding(const QString& name);
    /// Path of the cipher table; empty means the built-in community pad. Throws EBrokerError if it cannot be read.
    void setCipherTable(const QString& path);
    /// Largest reply accepted (default 64 MiB); a bigger one fails the call as malformed.
    void setMaxReplyBytes(std::size_t bytes);
    /// Milliseconds between keep-alive calls: 45 % of the broker time-out the server reported at sign-on.
    int keepAliveIntervalMs() const;

    /// True while a call (a keep-alive too) waits for its answer; busyChanged() says when that changes.
    bool busy() const;
    /// Seconds without input after which the session should lock: Kernel's user time-out (DTIME, line 7 of
    /// XUS GET USER INFO), else the broker time-out the server reported. 0 before sign-on.
    int userTimeoutSeconds() const;

    /// How a second check of the signed-on user's verify code ended.
    enum class Recheck { Accepted, Refused, Stopped };
    struct RecheckResult {
        Recheck outcome = Recheck::Refused;
        QString message; // the server's reason (Refused, Stopped)
    };
    /// Has the server check `verify` again for the signed-on user: a fresh sign-on with the access code of this
    /// session on a new connection made as this one was (TLS alike), closed with "#BYE#" at once. The live
    /// connection and its context are not touched, and the server counts a wrong code as it counts any.
    /// Stopped: the server refuses for good (locked). `verify` is wiped. Throws EBrokerError when the check
    /// cannot be made (no sign-on to check against, no connection to the server).
    RecheckResult recheckVerifyCode(QByteArray& verify);

    /// Signed-on user from XUS GET USER INFO (empty before sign-on).
    QString userDuz() const { return mDuz; }
    QString userName() const { return mUserName; }

signals:
    /// A call went out (true) or is over, answered or failed (false). The answer is awaited in an event loop, so
    /// a handler that wants to call the server itself must wait for false and then go from the event loop (a
    /// queued connection), never from inside this signal: the ending call's caller has not read its answer yet.
    void busyChanged(bool busy);

private:
    // implementation details belong to the broker helper
    struct Impl;
    std::unique_ptr<Impl> d;
    SignOnUi* mSignOnUi = nullptr;
    bool mClearParameters = true;
    bool mClearResults = true;
    int mCallTimeoutMs = 30000;
    int mConnectTimeoutMs = 5000;
    QString mDuz;
    QString mUserName;
    QString mContext; // last context opened, reopened after a reconnect
};
