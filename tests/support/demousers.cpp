// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/support/demousers.h"

#include <QFile>
#include <QStringList>

namespace zeltest {

QList<DemoUser> demoUsers(QString* error)
{
    QList<DemoUser> users;
    // The fallback path applies only when the variable is unset; one set to an empty string yields
    // "/data/demo-users.tsv".
    QFile file(qEnvironmentVariable("ZEL_SOURCE_DIR", QStringLiteral(ZEL_SOURCE_PATH))
        + QStringLiteral("/data/demo-users.tsv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(file.fileName());
        return users;
    }
    // Columns by the header's names, so a column added to the seed file moves nothing here.
    int name = -1, role = -1, access = -1, verify = -1, manager = -1, form = -1;
    bool header = true;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // This test comes before the header test, so comments and blank lines may stand above the
        // header row.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (header) {
            header = false;
            name = cells.indexOf(QStringLiteral("name"));
            role = cells.indexOf(QStringLiteral("role"));
            access = cells.indexOf(QStringLiteral("access"));
            verify = cells.indexOf(QStringLiteral("verify"));
            manager = cells.indexOf(QStringLiteral("manager"));
            form = cells.indexOf(QStringLiteral("default_form"));
            // manager and default_form are optional: their index may stay -1 without the file
            // being refused.
            if (name < 0 || role < 0 || access < 0 || verify < 0) {
                if (error)
                    *error = QStringLiteral("%1 has no name, role, access and verify columns").arg(file.fileName());
                return users;
            }
            continue;
        }
        DemoUser user;
        // value() gives an empty string for an index outside the row, including -1. Rows cut short
        // by trimmed(), which drops trailing tabs, therefore still load, and a missing manager
        // cell becomes level 0.
        user.name = cells.value(name);
        user.role = cells.value(role);
        user.access = cells.value(access).toUtf8();
        user.verify = cells.value(verify).toUtf8();
        user.managerLevel = cells.value(manager).toInt();
        user.defaultForm = cells.value(form);
        users.append(user);
    }
    // A file without data rows also ends here with an empty list and `error` untouched, so
    // emptiness alone does not prove a failure.
    return users;
}

DemoUser demoUser(const QString& role)
{
    // Each call reads the file again, and no error pointer is passed, so an unreadable file looks
    // the same as an unknown role.
    for (const DemoUser& user : demoUsers()) {
        if (user.role == role)
            return user;
    }
    return {};
}

} // namespace zeltest
