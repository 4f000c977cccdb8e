// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/listener.h"

#include "server/database.h"
#include "server/log.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <spdlog/spdlog.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace server {

namespace {

    xwb::Cipher loadCipher(const std::string& path)
    {
        if (path.empty())
            return xwb::Cipher::standard();
        auto loaded = xwb::Cipher::fromFile(path);
        if (!loaded)
            throw std::runtime_error("cipher table " + path + ": " + loaded.error());
        return loaded.value();
    }

    asio::ip::tcp::endpoint listenEndpoint(const Config& config)
    {
        asio::error_code error;
        auto address = asio::ip::make_address(config.listenAddress, error);
        if (error)
            throw std::runtime_error("not an IP address: '" + config.listenAddress + "'");
        return { address, config.port };
    }

    std::string peerAddressOf(const asio::ip::tcp::socket& socket)
    {
        asio::error_code error;
        auto endpoint = socket.remote_endpoint(error);
        if (error)
            return "unknown";
        auto address = endpoint.address();
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
        return address.to_string();
    }

    // The soft limit on open files is often 1024 while the hard one is far higher; a session needs one
    // descriptor (its socket), so the default cap would be out of reach. Returns the soft limit in force.
    std::size_t raiseOpenFileLimit()
    {
#ifdef _WIN32
        return 1u << 20;
#else
        rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 1024;
        if (limit.rlim_cur != RLIM_INFINITY && (limit.rlim_max == RLIM_INFINITY || limit.rlim_cur < limit.rlim_max)) {
            rlimit raised = limit;
            raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t(1u << 20) : limit.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
                limit = raised;
        }
        return limit.rlim_cur == RLIM_INFINITY ? std::size_t(1u << 20) : static_cast<std::size_t>(limit.rlim_cur);
#endif
    }

    // TLS 1.2 suites of the common "intermediate" profile: forward secrecy (ECDHE, DHE) and AEAD only. TLS 1.3
    // keeps OpenSSL's own suites, which all are.
    constexpr const char* kTls12Ciphers
        = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
          "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
          "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";

    // A certificate expiring this soon is named in the log at start, while there is time to renew it.
    constexpr int kExpiryWarningDays = 30;

    std::string utcOf(const ASN1_TIME* time)
    {
        std::tm parts {};
        if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
            return "an unreadable date";
        char text[32];
        const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
        return std::string(text, n);
    }

    std::string subjectOf(X509* certificate)
    {
        char name[256];
        X509_NAME_oneline(X509_get_subject_name(certificate), name, sizeof name);
        return name;
    }

    // A client refuses a certificate outside its dates, so a server serving one would only look as if it
    // worked: the start stops with what to mend. Every certificate of the chain file counts.
    void requireValidNow(SSL_CTX* context, const std::string& path)
    {
        std::vector<X509*> certificates { SSL_CTX_get0_certificate(context) };
        STACK_OF(X509)* chain = nullptr;
        if (SSL_CTX_get0_chain_certs(context, &chain) == 1 && chain != nullptr)
            for (int i = 0; i < sk_X509_num(chain); ++i)
                certificates.push_back(sk_X509_value(chain, i));
        for (X509* certificate : certificates) {
            if (certificate == nullptr)
                continue;
            const std::string which = "TLS certificate " + subjectOf(certificate) + " in " + path;
            const int started = X509_cmp_current_time(X509_get0_notBefore(certificate));
            const int ends = X509_cmp_current_time(X509_get0_notAfter(certificate));
            if (started == 0 || ends == 0)
                throw std::runtime_error(which + " has validity dates that cannot be read");
            if (started > 0)
                throw std::runtime_error(which + " is not valid before " + utcOf(X509_get0_notBefore(certificate))
                    + "; check the date of this machine, or use a certificate valid now");
            if (ends < 0)
                throw std::runtime_error(which + " expired on " + utcOf(X509_get0_notAfter(certificate))
                    + "; renew it (clients refuse an expired certificate)");
            std::time_t soon = std::time(nullptr) + std::time_t { kExpiryWarningDays } * 86400;
            if (X509_cmp_time(X509_get0_notAfter(certificate), &soon) < 0)
                spdlog::warn("{} expires on {}; renew it before then", which, utcOf(X509_get0_notAfter(certificate)));
        }
    }

    std::optional<asio::ssl::context> tlsContext(const Config& config)
    {
        if (config.tlsCertPath.empty() && config.tlsKeyPath.empty())
            return std::nullopt;
        if (config.tlsCertPath.empty() || config.tlsKeyPath.empty())
            throw std::runtime_error("TLS needs both a certificate (--tls-cert) and its key (--tls-key)");
        std::optional<asio::ssl::context> context(std::in_place, asio::ssl::context::tls_server);
        context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
            | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1
            | asio::ssl::context::single_dh_use);
        SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
        if (SSL_CTX_set_cipher_list(context->native_handle(), kTls12Ciphers) != 1)
            throw std::runtime_error("this OpenSSL offers none of the TLS 1.2 suites with forward secrecy");
        // DHE with a group as strong as the key; without it the DHE suites could never be chosen.
        SSL_CTX_set_dh_auto(context->native_handle(), 1);
        asio::error_code error;
        context->use_certificate_chain_file(config.tlsCertPath, error);
        if (error)
            throw std::runtime_error("TLS certificate " + config.tlsCertPath + ": " + error.message());
        context->use_private_key_file(config.tlsKeyPath, asio::ssl::context::pem, error);
        if (error)
            throw std::runtime_error("TLS key " + config.tlsKeyPath + ": " + error.message());
        if (SSL_CTX_check_private_key(context->native_handle()) != 1)
            throw std::runtime_error("TLS key " + config.tlsKeyPath + " does not belong to " + config.tlsCertPath);
        requireValidNow(context->native_handle(), config.tlsCertPath);
        return context;
    }

    DatabaseOptions storeOptions(CommitQueue* writer)
    {
        DatabaseOptions options;
        options.busyTimeoutMs = 30000;
        options.writer = writer;
        return options;
    }

    // Opened once before the threads start, so a missing or unusable file fails at start; its durability
    // is the writer's.
    std::unique_ptr<CommitQueue> writerOf(const Config& config)
    {
        Durability durability = Durability::Full;
        {
            Database probe(config.dbPath, storeOptions(nullptr));
            durability = probe.durability();
        }
        return std::make_unique<CommitQueue>(config.dbPath, durability);
    }

} // namespace

std::vector<std::unique_ptr<Listener::NetworkLoop>> Listener::makeLoops(const Config& config, CommitQueue& writer)
{
    std::vector<std::unique_ptr<NetworkLoop>> loops;
    for (int i = 0; i < std::max(1, config.threads); ++i) {
        loops.push_back(std::make_unique<NetworkLoop>());
        loops.back()->share.db = std::make_unique<Database>(config.dbPath, storeOptions(&writer));
    }
    return loops;
}

Listener::Listener(Config config)
    : mConfig((log::configure(config.verbose), std::move(config)))
    , mCipher(loadCipher(mConfig.cipherTablePath))
    , mSignonShared(mConfig.hashConcurrency)
    , mTls(tlsContext(mConfig))
    , mWriter(writerOf(mConfig))
    , mLoops(makeLoops(mConfig, *mWriter))
    , mReaders(mConfig.dbPath, std::max(1, mConfig.readerThreads), storeOptions(mWriter.get()), "store reader")
    , mSignon(mConfig.dbPath, std::max(1, mConfig.workerThreads), storeOptions(mWriter.get()), "sign-on worker")
    , mAcceptor(mLoops.front()->io)
    , mAcceptRetry(mAcceptor.get_executor())
    , mHost { mConfig, mCipher, mReaders, mSignon, *mWriter, mRegistry, mSignonGate, mSignonShared,
        mTls ? &*mTls : nullptr }
{
    // Store connections hold a few descriptors each (the file, its WAL and shared memory); keep room for
    // them and for the odd file the process opens.
    const std::size_t files = raiseOpenFileLimit();
    const std::size_t reserved = 3 * (mLoops.size() + mReaders.threadCount() + mSignon.threadCount() + 2) + 64;
    const std::size_t wanted = static_cast<std::size_t>(std::max(0, mConfig.maxSessions));
    mSessionCap = std::min(wanted, files > reserved ? files - reserved : 0);
    if (mSessionCap < wanted)
        spdlog::warn("only {} open files allowed: at most {} sessions instead of {}", files, mSessionCap, wanted);
    AdmissionLimits limits;
    limits.sessions = mSessionCap;
    limits.waiting = mConfig.maxWaitingSessions > 0
        ? std::min(mSessionCap, static_cast<std::size_t>(mConfig.maxWaitingSessions))
        : mSessionCap;
    limits.waitingPerAddress = static_cast<std::size_t>(std::max(0, mConfig.maxWaitingPerAddress));
    mRegistry.setLimits(limits);

    const auto endpoint = listenEndpoint(mConfig);
    asio::error_code error;
    mAcceptor.open(endpoint.protocol(), error);
    if (!error)
        mAcceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error)
        mAcceptor.bind(endpoint, error);
    if (!error)
        mAcceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        throw std::runtime_error(
            "cannot listen on " + mConfig.listenAddress + ":" + std::to_string(mConfig.port) + ": " + error.message());
}

Listener::~Listener()
{
    stop();
    wait();
    // Every session has closed and every network thread ended. The store work still queued runs out now, and
    // whatever it holds (the last reference to a session, a save's request) goes while all it may touch is
    // here: the sign-on workers and readers first, since their jobs write through the writer.
    mSignon.shutdown();
    mReaders.shutdown();
    mWriter->shutdown();
}

std::string Listener::address() const
{
    asio::error_code error;
    auto endpoint = mAcceptor.local_endpoint(error);
    return error ? mConfig.listenAddress : endpoint.address().to_string();
}

unsigned short Listener::port() const
{
    asio::error_code error;
    auto endpoint = mAcceptor.local_endpoint(error);
    return error ? mConfig.port : endpoint.port();
}

void Listener::start()
{
    if (!mThreads.empty())
        return;
    asio::dispatch(mAcceptor.get_executor(), [this] { accept(); });
    for (auto& loop : mLoops)
        mThreads.emplace_back([&io = loop->io] { io.run(); });
}

void Listener::wait()
{
    for (auto& thread : mThreads) {
        if (thread.joinable())
            thread.join();
    }
}

void Listener::stop()
{
    asio::post(mAcceptor.get_executor(), [this] {
        asio::error_code ignored;
        mAcceptRetry.cancel();
        mAcceptor.close(ignored);
        mRegistry.stopAll();
        // Each loop now runs until its sessions have closed, then its thread ends.
        for (auto& loop : mLoops)
            loop->work.reset();
    });
}

Listener::NetworkLoop& Listener::leastLoaded()
{
    NetworkLoop* best = mLoops.front().get();
    for (auto& loop : mLoops) {
        if (loop->share.sessions.load(std::memory_order_relaxed) < best->share.sessions.load(std::memory_order_relaxed))
            best = loop.get();
    }
    return *best;
}

void Listener::accept()
{
    if (!mAcceptor.is_open())
        return;
    NetworkLoop& loop = leastLoaded();
    mAcceptor.async_accept(loop.io, [this, &loop](const asio::error_code& error, asio::ip::tcp::socket socket) {
        // stop() may have closed the acceptor before this handler ran.
        if (!mAcceptor.is_open())
            return;
        if (error) {
            // Out of descriptors and the like: pause instead of spinning on the same error.
            spdlog::error("accept failed: {}", error.message());
            mAcceptRetry.expires_after(std::chrono::milliseconds(100));
            mAcceptRetry.async_wait([this](const asio::error_code& waitError) {
                if (!waitError)
                    accept();
            });
            return;
        }
        std::string address = peerAddressOf(socket);
        const auto admission = mRegistry.admit(address);
        std::make_shared<Session>(std::move(socket), mHost, loop.share, std::move(address), admission)->start();
        accept();
    });
}

} // namespace server
