// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The broker protocol inside TLS, with a certificate made for the test.
#include "tests/server_net/harness.h"

#include "xwb/cipher.h"

#include <asio/ssl.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace servertest;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A self-signed certificate for "localhost", made with the openssl tool once per test program.
struct Certificate {
    std::string cert;
    std::string key;
};

const Certificate& certificate()
{
    static const Certificate made = [] {
        std::string dir = (fs::temp_directory_path() / "zelregd-tls-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        Certificate c { dir + "/cert.pem", dir + "/key.pem" };
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
                                    " -addext subjectAltName=DNS:localhost -keyout "
            + c.key + " -out " + c.cert + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl could not make a test certificate");
        return c;
    }();
    return made;
}

server::Config tlsConfig()
{
    server::Config config = TestServer::defaultConfig();
    config.tlsCertPath = certificate().cert;
    config.tlsKeyPath = certificate().key;
    return config;
}

// A blocking broker client over TLS; every wait is bounded.
class TlsClient {
public:
    TlsClient(unsigned short port, int maxVersion = 0, const char* ciphers = nullptr)
        : mContext(asio::ssl::context::tls_client)
        , mStream(mIo, mContext)
    {
        mContext.load_verify_file(certificate().cert);
        if (maxVersion != 0)
            SSL_set_max_proto_version(mStream.native_handle(), maxVersion);
        // Level 0 lets this side offer any suite, so only the server can be the one refusing.
        if (ciphers != nullptr) {
            SSL_set_security_level(mStream.native_handle(), 0);
            mOffers = SSL_set_cipher_list(mStream.native_handle(), ciphers) == 1;
        }
        mStream.set_verify_mode(asio::ssl::verify_peer);
        mStream.set_verify_callback(asio::ssl::host_name_verification("localhost"));
        mStream.next_layer().connect({ asio::ip::make_address("127.0.0.1"), port });
    }

    asio::error_code handshake()
    {
        asio::error_code result = asio::error::timed_out;
        mStream.async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& e) { result = e; });
        runFor(10s);
        return result;
    }

    std::optional<xwb::Reply> exchange(const std::string& bytes)
    {
        asio::error_code error = asio::error::timed_out;
        asio::async_write(mStream, asio::buffer(bytes), [&](const asio::error_code& e, std::size_t) { error = e; });
        runFor(10s);
        if (error)
            return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            xwb::Reply reply;
            const xwb::Decoded d = xwb::decodeReply(mBuffer, reply);
            if (d.status == xwb::DecodeStatus::Complete) {
                mBuffer.erase(0, d.consumed);
                return reply;
            }
            char chunk[4096];
            std::size_t got = 0;
            error = asio::error::timed_out;
            mStream.async_read_some(asio::buffer(chunk), [&](const asio::error_code& e, std::size_t n) {
                error = e;
                got = n;
            });
            runFor(deadline - std::chrono::steady_clock::now());
            if (error)
                return std::nullopt;
            mBuffer.append(chunk, got);
        }
        return std::nullopt;
    }

    SSL* ssl() { return mStream.native_handle(); }
    /// False when this OpenSSL has none of the suites asked for (some builds leave out DHE).
    bool offers() const { return mOffers; }

private:
    void runFor(std::chrono::steady_clock::duration bound)
    {
        mIo.restart();
        mIo.run_for(bound);
        if (!mIo.stopped()) {
            mStream.next_layer().cancel();
            mIo.restart();
            mIo.run();
        }
    }

    asio::io_context mIo;
    asio::ssl::context mContext;
    asio::ssl::stream<asio::ip::tcp::socket> mStream;
    std::string mBuffer;
    bool mOffers = true;
};

} // namespace

TEST(Tls, SignsOnAndCallsInsideTls)
{
    TestServer server(tlsConfig());
    TlsClient client(server.port());
    ASSERT_FALSE(client.handshake());
    auto accept = client.exchange(xwb::encodeTcpConnect("10.9.9.9", "testhost"));
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->data, "accept");
    auto av = client.exchange(xwb::encodeRpc("XUS AV CODE", { literal(avCodeText(kClerk.access, kClerk.verify)) }));
    ASSERT_TRUE(av);
    ASSERT_FALSE(lines(*av).empty());
    EXPECT_NE(lines(*av)[0], "0");
    auto context = client.exchange(
        xwb::encodeRpc("XWB CREATE CONTEXT", { literal(xwb::Cipher::standard().encrypt("QZ PATIENT REGISTRATION")) }));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->data, "1");
    auto main = client.exchange(xwb::encodeRpc("QZ REG MAIN", {}));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->security, "");
    auto bye = client.exchange(xwb::encodeBye());
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->data, "#BYE#");
}

TEST(Tls, RefusesPlainClientsAndOldVersions)
{
    TestServer server(tlsConfig());
    {
        // A plain handshake is not a TLS record: the server closes without answering in the clear.
        TestClient plain(server.port());
        plain.sendRaw(xwb::encodeTcpConnect("10.9.9.9", "testhost"));
        xwb::Reply reply;
        EXPECT_NE(plain.read(reply, 10s), ReadOutcome::Reply);
    }
    TlsClient old(server.port(), TLS1_1_VERSION);
    EXPECT_TRUE(old.handshake());
    // The server still serves everyone else.
    TlsClient current(server.port());
    ASSERT_FALSE(current.handshake());
    auto accept = current.exchange(xwb::encodeTcpConnect("10.9.9.9", "testhost"));
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->data, "accept");
}

TEST(Tls, MissingOrMismatchedFilesStopTheStart)
{
    server::Config config = tlsConfig();
    config.tlsKeyPath.clear();
    EXPECT_THROW(TestServer { config }, std::runtime_error);
    config = tlsConfig();
    config.tlsCertPath = "/nonexistent/cert.pem";
    EXPECT_THROW(TestServer { config }, std::runtime_error);
}

namespace {

// A self-signed certificate for localhost valid from `fromDays` to `toDays` days from now, written beside the
// test certificate.
Certificate certificateValid(long fromDays, long toDays, const std::string& stem)
{
    const std::string dir = fs::path(certificate().cert).parent_path().string();
    Certificate made { dir + "/" + stem + ".pem", dir + "/" + stem + ".key" };
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr)
        throw std::runtime_error("OpenSSL could not make a key");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    FILE* certFile = std::fopen(made.cert.c_str(), "w");
    FILE* keyFile = std::fopen(made.key.c_str(), "w");
    const bool written = certFile != nullptr && keyFile != nullptr && PEM_write_X509(certFile, cert) == 1
        && PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (certFile != nullptr)
        std::fclose(certFile);
    if (keyFile != nullptr)
        std::fclose(keyFile);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!written)
        throw std::runtime_error("cannot write " + made.cert);
    return made;
}

std::string startFailure(const Certificate& c)
{
    server::Config config = TestServer::defaultConfig();
    config.tlsCertPath = c.cert;
    config.tlsKeyPath = c.key;
    try {
        TestServer server(config);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(Tls, ACertificateOutsideItsDatesStopsTheStart)
{
    struct Case {
        const char* what;
        long fromDays;
        long toDays;
        const char* says; // empty: the server starts
    };
    const Case cases[] = {
        { "expired", -30, -1, "expired on " },
        { "not valid yet", 2, 30, "is not valid before " },
        { "valid now", -1, 400, "" },
        { "valid, expiring soon", -1, 3, "" },
    };
    int n = 0;
    for (const Case& c : cases) {
        const Certificate made = certificateValid(c.fromDays, c.toDays, "dated" + std::to_string(++n));
        const std::string failure = startFailure(made);
        if (*c.says == '\0') {
            EXPECT_EQ(failure, "") << c.what;
            continue;
        }
        EXPECT_NE(failure.find(c.says), std::string::npos) << c.what << ": " << failure;
        EXPECT_NE(failure.find(made.cert), std::string::npos) << c.what << ": " << failure;
        EXPECT_NE(failure.find("CN=localhost"), std::string::npos) << c.what << ": " << failure;
    }
}

// TLS 1.2 offers only suites with forward secrecy and AEAD; TLS 1.3 is as OpenSSL has it.
TEST(Tls, Tls12OffersOnlyForwardSecretAeadSuites)
{
    TestServer server(tlsConfig());
    const std::pair<const char*, bool> cases[] = {
        { "AES128-SHA", false },
        { "AES256-SHA256", false },
        { "AES128-GCM-SHA256", false }, // AEAD, but no forward secrecy
        { "ECDHE-RSA-AES128-SHA", false }, // forward secrecy, but no AEAD
        { "DHE-RSA-AES256-SHA256", false },
        { "ECDHE-RSA-AES128-GCM-SHA256", true },
        { "ECDHE-RSA-AES256-GCM-SHA384", true },
        { "ECDHE-RSA-CHACHA20-POLY1305", true },
        { "DHE-RSA-AES128-GCM-SHA256", true },
    };
    for (const auto& [suite, accepted] : cases) {
        TlsClient client(server.port(), TLS1_2_VERSION, suite);
        if (!client.offers())
            continue; // not in this OpenSSL, so neither side can use it
        const asio::error_code refused = client.handshake();
        EXPECT_EQ(!refused, accepted) << suite << ": " << refused.message();
        if (!refused) {
            EXPECT_STREQ(SSL_get_cipher_name(client.ssl()), suite);
            auto accept = client.exchange(xwb::encodeTcpConnect("10.9.9.9", "testhost"));
            ASSERT_TRUE(accept) << suite;
            EXPECT_EQ(accept->data, "accept") << suite;
        }
    }
    TlsClient current(server.port());
    ASSERT_FALSE(current.handshake());
    EXPECT_EQ(SSL_version(current.ssl()), TLS1_3_VERSION);
}
