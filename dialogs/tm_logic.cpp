// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/tm_logic.h"

namespace templates {

namespace {
    const QString kAdd = QStringLiteral("Add-");
    const QString kDel = QStringLiteral("Del-");
}

QString actionOf(Mode mode)
{
    switch (mode) {
    case Mode::Create:
        return QStringLiteral("Create");
    case Mode::Edit:
        return QStringLiteral("Edit");
    case Mode::Delete:
        return QStringLiteral("Delete");
    case Mode::Idle:
    case Mode::Managers:
    case Mode::Help:
        break;
    }
    return QString();
}

QString templateHeader(const QString& name, const QString& usersText, const QString& userKey, Mode mode)
{
    QString user = usersText.isEmpty() ? QStringLiteral("(") + userKey + QStringLiteral(")") : usersText;
    const QString mark = user.contains(QLatin1Char('*')) ? QStringLiteral("*") : QString();
    user.remove(QLatin1Char('^'));
    return name + QLatin1Char('^') + mark + QLatin1Char('^') + user + QLatin1Char('^') + actionOf(mode);
}

QString listingUser(const QString& usersText, const QString& userKey)
{
    return usersText.isEmpty() ? userKey : usersText;
}

QString nameProblem(const QString& name)
{
    if (name.contains(QLatin1Char('^')))
        return QStringLiteral("A template name may not contain \"^\".");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("A template name may not contain control characters.");
    }
    return QString();
}

QString userProblem(const QString& usersText, Mode mode)
{
    if ((mode != Mode::Create && mode != Mode::Edit) || !usersText.trimmed().isEmpty())
        return QString();
    return QStringLiteral("Nothing was filed: choose the user this template is for in the \"For\" box "
                          "(your own name to file it for yourself), then press Save again.");
}

LoadedTemplate loadTemplate(const QStringList& listing, int index)
{
    LoadedTemplate loaded;
    if (index < 0 || index >= listing.size())
        return loaded;
    loaded.name = listing.at(index);
    for (int i = index + 1; i < listing.size() && listing.at(i) != QLatin1String("---"); ++i)
        loaded.fields.append(QString(listing.at(i)).remove(QLatin1String("->")));
    return loaded;
}

QStringList addEntries(const QStringList& userLines, bool manager)
{
    QStringList out;
    for (const QString& line : userLines)
        out.append(kAdd + (manager ? QStringLiteral("*") : QString()) + line);
    return out;
}

QStringList deleteEntries(const QStringList& removed)
{
    QStringList out;
    for (const QString& line : removed) {
        if (!line.startsWith(kAdd) && !line.startsWith(kDel))
            out.append(kDel + line);
    }
    return out;
}

QString saveMessage(const QStringList& reply)
{
    return reply.isEmpty() ? QStringLiteral("The server gave no answer to the save; nothing is known to be filed.")
                           : reply.first();
}

bool isFiled(const QStringList& reply) { return !reply.isEmpty() && reply.first().contains(QLatin1String("Filed")); }

} // namespace templates
