// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// zelreg-rpc: sign on through the broker, call one remote procedure, print its lines.
#include "broker/tools/consolesignon.h"
#include "broker/tools/terminaltext.h"
#include "broker/trpcbroker.h"
#include "buildinfo/buildinfo.h"
#include "text/cp1252.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitErrorReply = 1;
constexpr int kExitNoSession = 2;

int fail(int status, const QString& text)
{
    // Error texts carry the server's own words.
    const QByteArray bytes = (QStringLiteral("zelreg-rpc: ") + terminalSafe(text)).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
    return status;
}

/// `lit:TEXT` or `list:FILE`; false with `why` set when the argument is neither or the file is unusable.
bool addParam(TParams& params, const QString& arg, QString& why)
{
    TParamRecord& record = params[params.Count()];
    if (arg.startsWith(QLatin1String("lit:"))) {
        record.PType = TParamType::literal;
        record.Value = arg.mid(4);
        return true;
    }
    if (!arg.startsWith(QLatin1String("list:"))) {
        why = QStringLiteral("parameter \"%1\" must start with lit: or list:").arg(arg);
        return false;
    }
    const QString path = arg.mid(5);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("cannot read list file %1: %2").arg(path, file.errorString());
        return false;
    }
    record.PType = TParamType::list;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        QString line = QString::fromUtf8(file.readLine());
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab <= 0) {
            why = QStringLiteral("%1 line %2: expected subscript<TAB>value").arg(path).arg(number);
            return false;
        }
        record.Mult[line.left(tab)] = line.mid(tab + 1);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelreg-rpc"));
    // --version prints the name and this: "zelreg-rpc 0.1.0 (commit 0123456789ab)".
    const std::string versionLine = buildinfo::versionLine("zelreg-rpc");
    QCoreApplication::setApplicationVersion(QString::fromStdString(versionLine.substr(versionLine.find(' ') + 1)));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Signs on to a VistA RPC broker listener, calls one remote procedure and prints its result lines.\n"
        "The access and verify codes are read as two lines from standard input.\n"
        "Control characters in the server's text are shown escaped (\\x1b, \\u202e).\n"
        "Exit status: 0 success, 1 the server answered with an error, 2 no connection or no sign-on."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serverOpt(QStringLiteral("server"), QStringLiteral("Listener host (default 127.0.0.1)."),
        QStringLiteral("H"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Listener port (default 9200)."),
        QStringLiteral("P"), QStringLiteral("9200"));
    const QCommandLineOption contextOpt(QStringLiteral("context"),
        QStringLiteral("Context to open (default QZ PATIENT REGISTRATION)."), QStringLiteral("C"),
        QStringLiteral("QZ PATIENT REGISTRATION"));
    const QCommandLineOption tlsOpt(QStringLiteral("tls"),
        QStringLiteral("Connect with TLS and verify the server's certificate against the system's trust store."));
    const QCommandLineOption caFileOpt(QStringLiteral("ca-file"),
        QStringLiteral("Connect with TLS and trust only the certificate authorities in FILE (PEM)."),
        QStringLiteral("FILE"));
    parser.addOption(serverOpt);
    parser.addOption(portOpt);
    parser.addOption(contextOpt);
    parser.addOption(tlsOpt);
    parser.addOption(caFileOpt);
    parser.addPositionalArgument(QStringLiteral("RPC"), QStringLiteral("Remote procedure name."));
    parser.addPositionalArgument(QStringLiteral("PARAM"),
        QStringLiteral("lit:TEXT, or list:FILE with one subscript<TAB>value per line."), QStringLiteral("[PARAM ...]"));
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(kExitNoSession, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(kExitOk);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return fail(kExitNoSession, QStringLiteral("no remote procedure named (see --help)"));
    bool portOk = false;
    const int port = parser.value(portOpt).toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535)
        return fail(kExitNoSession, QStringLiteral("invalid port \"%1\"").arg(parser.value(portOpt)));

    TRPCBroker broker;
    broker.Server = parser.value(serverOpt);
    broker.ListenerPort = port;
    if (parser.isSet(tlsOpt) || parser.isSet(caFileOpt)) {
        broker.UseSecureConnection = TSecure::secureTLS;
        broker.TlsCaFile = parser.value(caFileOpt);
    }
    broker.setClearParameters(true);
    broker.setClearResults(true);
    QString why;
    for (qsizetype i = 1; i < positional.size(); ++i) {
        if (!addParam(broker.Param, positional.at(i), why))
            return fail(kExitNoSession, why);
    }
    // What the wire's character set lacks is refused here, before a connection is made and the codes are read.
    for (int i = 0; i < broker.Param.Count(); ++i) {
        const TParamRecord& record = broker.Param.at(i);
        QStringList texts { record.Value };
        for (const auto& [subscript, value] : record.Mult.entries())
            texts << subscript << value;
        for (const QString& text : texts) {
            // With its code point: a console whose code page lacks the character would show another one.
            if (const QString bad = text::firstNonCp1252(text); !bad.isEmpty())
                return fail(kExitNoSession,
                    QStringLiteral(
                        "parameter %1 holds \"%2\" (U+%3), which Windows-1252 cannot carry; nothing was sent")
                        .arg(i + 1)
                        .arg(bad)
                        .arg(QString::number(bad.toUcs4().value(0), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        }
    }
    const TParams params = broker.Param;
    const QString where = QStringLiteral("%1:%2").arg(broker.Server).arg(port);
    const QString context = parser.value(contextOpt);

    ConsoleSignOn signOn;
    broker.setSignOnUi(&signOn);
    try {
        if (!broker.CreateContext(context)) {
            if (broker.Connected())
                return fail(kExitNoSession, QStringLiteral("%1 refused the context \"%2\"").arg(where, context));
            QString reason = signOn.lastMessage();
            if (reason.isEmpty())
                reason = signOn.cancelled() ? QStringLiteral("no access and verify code given")
                                            : QStringLiteral("sign-on refused");
            return fail(kExitNoSession, QStringLiteral("cannot sign on to %1: %2").arg(where, reason));
        }
    } catch (const EBrokerError& e) {
        return fail(kExitNoSession, QString::fromStdString(e.what()));
    }

    broker.RemoteProcedure = positional.front();
    broker.Param = params;
    try {
        broker.Call();
    } catch (const EBrokerError& e) {
        const bool answered = e.kind() == EBrokerError::Kind::ErrorReply || e.kind() == EBrokerError::Kind::MError;
        return fail(answered ? kExitErrorReply : kExitNoSession, QString::fromStdString(e.what()));
    }
    for (const QString& line : broker.Results) {
        // Escape sequences from the server must not reach the terminal as commands.
        const QByteArray bytes = terminalSafe(line).toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    broker.disconnect();
    return kExitOk;
}
