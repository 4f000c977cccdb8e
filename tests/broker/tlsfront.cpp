// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/broker/tlsfront.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

bool TlsFront::start(const QString& certFile, const QString& keyFile, quint16 plainPort, QString& why)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    QFile keyBytes(keyFile);
    if (chain.isEmpty() || !keyBytes.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("cannot read %1 or %2").arg(certFile, keyFile);
        return false;
    }
    const QSslKey key(&keyBytes, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        why = QStringLiteral("%1 holds no RSA key").arg(keyFile);
        return false;
    }
    mConfig = QSslConfiguration::defaultConfiguration();
    mConfig.setLocalCertificateChain(chain);
    mConfig.setPrivateKey(key);
    mConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
    mPlainPort = plainPort;
    if (!listen(QHostAddress::LocalHost, 0)) {
        why = errorString();
        return false;
    }
    return true;
}

void TlsFront::incomingConnection(qintptr descriptor)
{
    auto* outer = new QSslSocket(this);
    if (!outer->setSocketDescriptor(descriptor)) {
        delete outer;
        return;
    }
    outer->setSslConfiguration(mConfig);
    connect(outer, &QSslSocket::errorOccurred, this, [this, outer] {
        if (!outer->isEncrypted())
            ++refused;
        outer->deleteLater();
    });
    connect(outer, &QSslSocket::disconnected, outer, &QObject::deleteLater);
    connect(outer, &QSslSocket::encrypted, this, [this, outer] {
        ++handshakes;
        auto* inner = new QTcpSocket(outer);
        QPointer<QTcpSocket> innerPtr(inner);
        connect(outer, &QSslSocket::readyRead, inner, [outer, inner] { inner->write(outer->readAll()); });
        connect(inner, &QTcpSocket::readyRead, outer, [outer, inner] { outer->write(inner->readAll()); });
        connect(inner, &QTcpSocket::disconnected, outer, [outer] { outer->disconnectFromHost(); });
        connect(outer, &QSslSocket::disconnected, inner, [innerPtr] {
            if (innerPtr)
                innerPtr->disconnectFromHost();
        });
        inner->connectToHost(QHostAddress::LocalHost, mPlainPort);
        // Bytes that came with the handshake wait in the socket until the plain side can take them.
        connect(inner, &QTcpSocket::connected, outer, [outer, inner] {
            if (outer->bytesAvailable() > 0)
                inner->write(outer->readAll());
        });
    });
    outer->startServerEncryption();
}
