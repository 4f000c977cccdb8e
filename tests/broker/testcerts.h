// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// TLS test certificates, checked in under tests/broker/certs/ (made by its make-certs script, valid for a hundred
// years): a private authority, a server certificate it signed for localhost and 127.0.0.1, one it signed for another
// name, one long expired, and a self-signed one. Kept as files rather than made at test time so the tests need no
// openssl command and run the same on Windows, where the client's TLS is schannel and no OpenSSL is at hand.
namespace zeltest {

struct TestCerts {
    QString caFile; // the authority's certificate (PEM)
    QString serverCert, serverKey; // localhost, 127.0.0.1; signed by the authority
    QString otherCert, otherKey; // other.example only; signed by the authority
    QString selfCert, selfKey; // localhost, 127.0.0.1; signed by itself
    QString expiredCert, expiredKey; // localhost; signed by the authority, valid only on 1 January 2020
    QString otherCaFile; // an authority that signed none of them

    /// Copies all of them into `dir`; false with `why` when one cannot be read or written.
    bool make(const QString& dir, QString& why);
};

/// Wine's version when the tests run under Wine, else "". Its schannel takes no TLS server role, so the tests that
/// serve TLS from their own process are left out there (the client's side runs against zelregd on Linux).
QString wineVersion();

} // namespace zeltest
