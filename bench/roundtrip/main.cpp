// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Round trip of "XWB IM HERE" through TRPCBroker to a real zelregd, and a bare TCP echo of the same request
// bytes in the same run, so the ratio says what the broker and the server add over the loopback itself.
#include "broker/trpcbroker.h"
#include "tests/broker/testcerts.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"
#include "xwb/message.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <exception>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kCallsPerRound = 2000;
constexpr int kWarmUp = 500;
// Hard stop, whatever the machine.
constexpr auto kTimeBudget = std::chrono::seconds(30);

class FixedSignOn : public SignOnUi {
public:
    explicit FixedSignOn(zeltest::DemoUser user)
        : mUser(std::move(user))
    {
    }
    std::optional<Codes> askCodes(const QString&, const QString& message) override
    {
        if (!message.isEmpty())
            return std::nullopt; // refused once: do not retry with the same codes
        return Codes { mUser.access, mUser.verify };
    }
    std::optional<NewVerify> askNewVerify(const QString&) override { return std::nullopt; }
    void showText(const QString&) override { }

private:
    zeltest::DemoUser mUser;
};

/// One connection, every byte sent straight back.
class EchoServer {
public:
    EchoServer()
        : mAcceptor(mIo, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        mThread = std::thread([this] { serve(); });
    }
    ~EchoServer()
    {
        asio::error_code ignored;
        mAcceptor.close(ignored);
        mThread.join();
    }
    unsigned short port() const { return mAcceptor.local_endpoint().port(); }

private:
    void serve()
    {
        asio::error_code ec;
        asio::ip::tcp::socket peer(mIo);
        mAcceptor.accept(peer, ec);
        if (ec)
            return;
        peer.set_option(asio::ip::tcp::no_delay(true), ec);
        char buffer[4096];
        for (;;) {
            const std::size_t n = peer.read_some(asio::buffer(buffer), ec);
            if (ec)
                return;
            asio::write(peer, asio::buffer(buffer, n), ec);
            if (ec)
                return;
        }
    }

    asio::io_context mIo;
    asio::ip::tcp::acceptor mAcceptor;
    std::thread mThread;
};

/// Answers broker requests on one connection from a fixed table, in its own thread: a server that costs
/// next to nothing, so that TRPCBroker's own share of the round trip can be told apart from zelregd's.
class CannedServer {
public:
    /// With a TLS context the connection is served inside TLS (blocking handshake, then the same table).
    explicit CannedServer(asio::ssl::context* tls = nullptr)
        : mAcceptor(mIo, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0))
        , mTls(tls)
    {
        mThread = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        asio::error_code ignored;
        mAcceptor.close(ignored);
        mThread.join();
    }
    unsigned short port() const { return mAcceptor.local_endpoint().port(); }

private:
    static std::string answer(const std::string& name)
    {
        if (name == "TCPConnect")
            return xwb::encodeValueReply("accept");
        if (name == "XUS AV CODE")
            return xwb::encodeArrayReply({ "1", "0", "0", "", "0", "0" });
        if (name == "XWB GET BROKER INFO")
            return xwb::encodeArrayReply({ "180" });
        if (name == "XUS SIGNON SETUP" || name == "XUS INTRO MSG" || name == "XUS GET USER INFO")
            return xwb::encodeArrayReply({ "1" });
        return xwb::encodeValueReply(name == "#BYE#" ? "#BYE#" : "1");
    }
    void serve()
    {
        asio::error_code ec;
        asio::ip::tcp::socket peer(mIo);
        mAcceptor.accept(peer, ec);
        if (ec)
            return;
        peer.set_option(asio::ip::tcp::no_delay(true), ec);
        if (!mTls) {
            answerAll(peer);
            return;
        }
        asio::ssl::stream<asio::ip::tcp::socket&> secure(peer, *mTls);
        secure.handshake(asio::ssl::stream_base::server, ec);
        if (!ec)
            answerAll(secure);
    }
    template <typename Stream> void answerAll(Stream& peer)
    {
        asio::error_code ec;
        std::string pending;
        char buffer[4096];
        for (;;) {
            const std::size_t n = peer.read_some(asio::buffer(buffer), ec);
            if (ec)
                return;
            pending.append(buffer, n);
            for (;;) {
                xwb::Request request;
                const xwb::Decoded decoded = xwb::decodeRequest(pending, request);
                if (decoded.status != xwb::DecodeStatus::Complete)
                    break;
                pending.erase(0, decoded.consumed);
                asio::write(peer, asio::buffer(answer(request.name)), ec);
                if (ec)
                    return;
            }
        }
    }

    asio::io_context mIo;
    asio::ip::tcp::acceptor mAcceptor;
    asio::ssl::context* mTls;
    std::thread mThread;
};

struct Stats {
    double medianUs = 0;
    double meanUs = 0;
    double p99Us = 0;
};

Stats summarise(std::vector<double> us)
{
    Stats s;
    if (us.empty())
        return s;
    std::sort(us.begin(), us.end());
    s.medianUs = us[us.size() / 2];
    s.p99Us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    s.meanUs = std::accumulate(us.begin(), us.end(), 0.0) / static_cast<double>(us.size());
    return s;
}

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

} // namespace

static int run(int argc, char* argv[])
{
    // --cpu N: this process, its threads and the zelregd it starts all run on CPU N, so that every path pays
    // the same, cheap wake-ups and the figures compare the work done rather than where the scheduler put it.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cpu") != 0)
            continue;
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(std::atoi(argv[i + 1]), &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::perror("bench_roundtrip: --cpu");
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    QString why;
    if (!zeltest::LiveServer::available(&why)) {
        std::fprintf(stderr, "bench_roundtrip: %s; nothing measured\n", qPrintable(why));
        return 2;
    }
    QTemporaryDir dir;
    zeltest::LiveServer server;
    if (!dir.isValid() || !server.start(10)) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", qPrintable(dir.isValid() ? server.error() : dir.errorString()));
        return 2;
    }

    FixedSignOn signOn(zeltest::demoUser(QStringLiteral("clerk")));
    TRPCBroker broker;
    broker.Server = QStringLiteral("127.0.0.1");
    broker.ListenerPort = server.port();
    broker.setSignOnUi(&signOn);
    try {
        if (!broker.CreateContext(QStringLiteral("QZ PATIENT REGISTRATION"))) {
            std::fprintf(stderr, "bench_roundtrip: sign-on with the demo clerk failed\n");
            return 2;
        }
    } catch (const EBrokerError& e) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", e.what());
        return 2;
    }
    broker.setClearParameters(true);
    broker.setClearResults(true);
    broker.RemoteProcedure = QStringLiteral("XWB IM HERE");

    // The same server over TLS, when this zelregd serves it: certificates made here, verified as a site would.
    zeltest::TestCerts certs;
    zeltest::LiveServer tlsServer;
    TRPCBroker secure;
    bool withTls = certs.make(dir.path(), why);
    if (withTls) {
        tlsServer.addServeFile(QStringLiteral("--tls-cert"), certs.serverCert);
        tlsServer.addServeFile(QStringLiteral("--tls-key"), certs.serverKey);
        withTls = tlsServer.start(10);
        if (!withTls)
            why = tlsServer.error();
    }
    if (withTls) {
        secure.Server = QStringLiteral("localhost");
        secure.ListenerPort = tlsServer.port();
        secure.UseSecureConnection = TSecure::secureTLS;
        secure.TlsCaFile = certs.caFile;
        secure.setSignOnUi(&signOn);
        try {
            withTls = secure.CreateContext(QStringLiteral("QZ PATIENT REGISTRATION"));
        } catch (const EBrokerError& e) {
            why = QString::fromUtf8(e.what());
            withTls = false;
        }
        secure.setClearParameters(true);
        secure.setClearResults(true);
        secure.RemoteProcedure = QStringLiteral("XWB IM HERE");
    }
    if (!withTls)
        std::fprintf(stderr, "bench_roundtrip: TLS not measured: %s\n", qPrintable(why));

    CannedServer canned;
    TRPCBroker lean;
    lean.Server = QStringLiteral("127.0.0.1");
    lean.ListenerPort = canned.port();
    lean.setSignOnUi(&signOn);
    try {
        if (!lean.CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")))
            throw EBrokerError("the canned server refused the sign-on");
    } catch (const EBrokerError& e) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", e.what());
        return 2;
    }
    lean.RemoteProcedure = QStringLiteral("XWB IM HERE");

    // The canned server inside TLS: what the client's side of TLS costs, apart from the server's.
    std::unique_ptr<asio::ssl::context> cannedTls;
    std::unique_ptr<CannedServer> cannedSecure;
    TRPCBroker leanSecure;
    if (withTls) {
        cannedTls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        cannedTls->use_certificate_chain_file(certs.serverCert.toStdString());
        cannedTls->use_private_key_file(certs.serverKey.toStdString(), asio::ssl::context::pem);
        cannedSecure = std::make_unique<CannedServer>(cannedTls.get());
        leanSecure.Server = QStringLiteral("localhost");
        leanSecure.ListenerPort = cannedSecure->port();
        leanSecure.UseSecureConnection = TSecure::secureTLS;
        leanSecure.TlsCaFile = certs.caFile;
        leanSecure.setSignOnUi(&signOn);
        try {
            if (!leanSecure.CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")))
                throw EBrokerError("the canned TLS server refused the sign-on");
        } catch (const EBrokerError& e) {
            std::fprintf(stderr, "bench_roundtrip: %s\n", e.what());
            return 2;
        }
        leanSecure.RemoteProcedure = QStringLiteral("XWB IM HERE");
    }

    EchoServer echo;
    asio::io_context io;
    asio::ip::tcp::socket client(io);
    client.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), echo.port()));
    client.set_option(asio::ip::tcp::no_delay(true));
    const std::string request = xwb::encodeRpc("XWB IM HERE", {});
    std::string answer(request.size(), '\0');

    auto brokerCall = [&] {
        broker.Call();
        if (broker.Results.size() != 1 || broker.Results.front() != QLatin1String("1"))
            throw EBrokerError("unexpected answer to XWB IM HERE");
    };
    auto secureCall = [&] {
        secure.Call();
        if (secure.Results.size() != 1 || secure.Results.front() != QLatin1String("1"))
            throw EBrokerError("unexpected answer to XWB IM HERE over TLS");
    };
    auto leanSecureCall = [&] {
        leanSecure.Call();
        if (leanSecure.Results.size() != 1)
            throw EBrokerError("unexpected answer from the canned TLS server");
    };
    auto leanCall = [&] {
        lean.Call();
        if (lean.Results.size() != 1)
            throw EBrokerError("unexpected answer from the canned server");
    };
    auto echoCall = [&] {
        asio::write(client, asio::buffer(request));
        asio::read(client, asio::buffer(answer.data(), answer.size()));
    };

    std::vector<double> brokerUs, leanUs, echoUs, secureUs, leanSecureUs;
    // Per-round medians: on a shared VM the cost of a wake-up depends on which CPUs the two ends land on,
    // which can change from one round to the next; these show when it did.
    std::vector<double> brokerRounds, leanRounds, echoRounds, secureRounds;
    auto roundMedian = [](const std::vector<double>& all, std::size_t from) {
        return summarise(std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())).medianUs;
    };
    const Clock::time_point started = Clock::now();
    try {
        for (int i = 0; i < kWarmUp; ++i) {
            brokerCall();
            leanCall();
            echoCall();
            if (withTls) {
                secureCall();
                leanSecureCall();
            }
        }
        // Alternate rounds so both see the same machine state.
        for (int round = 0; round < kRounds && Clock::now() - started < kTimeBudget; ++round) {
            const std::size_t from = brokerUs.size();
            for (int i = 0; i < kCallsPerRound; ++i) {
                const Clock::time_point t0 = Clock::now();
                brokerCall();
                brokerUs.push_back(microseconds(Clock::now() - t0));
            }
            for (int i = 0; i < kCallsPerRound; ++i) {
                const Clock::time_point t0 = Clock::now();
                leanCall();
                leanUs.push_back(microseconds(Clock::now() - t0));
            }
            for (int i = 0; i < kCallsPerRound; ++i) {
                const Clock::time_point t0 = Clock::now();
                echoCall();
                echoUs.push_back(microseconds(Clock::now() - t0));
            }
            for (int i = 0; withTls && i < kCallsPerRound; ++i) {
                const Clock::time_point t0 = Clock::now();
                secureCall();
                secureUs.push_back(microseconds(Clock::now() - t0));
            }
            for (int i = 0; withTls && i < kCallsPerRound; ++i) {
                const Clock::time_point t0 = Clock::now();
                leanSecureCall();
                leanSecureUs.push_back(microseconds(Clock::now() - t0));
            }
            if (withTls)
                secureRounds.push_back(roundMedian(secureUs, from));
            brokerRounds.push_back(roundMedian(brokerUs, from));
            leanRounds.push_back(roundMedian(leanUs, from));
            echoRounds.push_back(roundMedian(echoUs, from));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", e.what());
        return 1;
    }
    if (answer != request) {
        std::fprintf(stderr, "bench_roundtrip: the echo changed the bytes\n");
        return 1;
    }
    broker.disconnect();
    lean.disconnect();
    if (withTls) {
        secure.disconnect();
        leanSecure.disconnect();
    }
    client.close();

    const Stats b = summarise(brokerUs);
    const Stats l = summarise(leanUs);
    const Stats e = summarise(echoUs);
    std::printf(
        "round trip of \"XWB IM HERE\" (%zu bytes), %zu calls each, loopback\n", request.size(), brokerUs.size());
    std::printf("%-28s %10s %10s %10s\n", "", "median us", "mean us", "p99 us");
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "TRPCBroker -> zelregd", b.medianUs, b.meanUs, b.p99Us);
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "TRPCBroker -> canned server", l.medianUs, l.meanUs, l.p99Us);
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "bare TCP echo", e.medianUs, e.meanUs, e.p99Us);
    std::printf("ratio to the echo, median: %.2f (zelregd)  %.2f (canned server)   goal <= 1.5\n",
        b.medianUs / e.medianUs, l.medianUs / e.medianUs);
    std::printf(
        "ratio to the echo, mean:   %.2f (zelregd)  %.2f (canned server)\n", b.meanUs / e.meanUs, l.meanUs / e.meanUs);
    if (withTls) {
        const Stats t = summarise(secureUs);
        std::printf("%-28s %10.1f %10.1f %10.1f\n", "TRPCBroker -> zelregd, TLS", t.medianUs, t.meanUs, t.p99Us);
        const Stats lt = summarise(leanSecureUs);
        std::printf("%-28s %10.1f %10.1f %10.1f\n", "TRPCBroker -> canned, TLS", lt.medianUs, lt.meanUs, lt.p99Us);
        std::printf(
            "TLS over plain, median: %.2f  mean: %.2f   goal <= 1.2\n", t.medianUs / b.medianUs, t.meanUs / b.meanUs);
        std::printf("TLS over plain, canned server, median: %.2f  mean: %.2f\n", lt.medianUs / l.medianUs,
            lt.meanUs / l.meanUs);
        std::printf("median of each round, TLS (us):");
        for (const double r : secureRounds)
            std::printf(" %.1f", r);
        std::printf("\n");
    }
    std::printf("median of each round (zelregd / canned / echo, us):");
    for (std::size_t r = 0; r < brokerRounds.size(); ++r)
        std::printf(" %.1f/%.1f/%.1f", brokerRounds[r], leanRounds[r], echoRounds[r]);
    std::printf("\n");
    return 0;
}

int main(int argc, char* argv[])
{
    // A failed set-up (no server, no port) ends the run with its reason rather than std::terminate.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
