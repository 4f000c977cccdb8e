// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The demo sign-ons of data/demo-users.tsv, the ones `zelregd init --demo` seeds.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zeltest {

/// One demo sign-on.
struct DemoUser {
    QString name;
    QString role; // "clerk" or "manager"
    QByteArray access;
    QByteArray verify;
    int managerLevel = 0;
    QString defaultForm;
};

/// The demo users of the seed file under $ZEL_SOURCE_DIR (else the source tree the tests were built from); empty,
/// with `error` set, when it cannot be read.
QList<DemoUser> demoUsers(QString* error = nullptr);
/// The first demo user of that role; empty codes when there is none.
DemoUser demoUser(const QString& role);

} // namespace zeltest
