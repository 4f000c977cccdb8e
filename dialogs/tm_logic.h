// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

// What template management composes and reads, apart from its window.
namespace templates {

enum class Mode { Idle, Create, Edit, Delete, Managers, Help };

/// The action piece of a template header: "Create", "Edit", "Delete", or empty in Idle and Help mode.
QString actionOf(Mode mode);

/// The header of a template save: name ^ manager mark ^ user ^ action. The user is the users box text, or
/// "(" + userKey + ")" when it is empty, with every "^" removed; the mark is "*" when that text holds one.
QString templateHeader(const QString& name, const QString& usersText, const QString& userKey, Mode mode);

/// The user a listing asks for: the users box text as typed ("^" kept), or userKey when it is empty.
QString listingUser(const QString& usersText, const QString& userKey);

/// Why a template name cannot go into a header ("^" would shift its pieces, a control character would break the
/// line); empty when it can. Length is the server's to judge.
QString nameProblem(const QString& name);

/// Why a Create or Edit save cannot go with this users box text: a template must name the user it is filed for,
/// never fall back to the signed-on manager unseen. Empty when it can go (and always outside Create and Edit).
QString userProblem(const QString& usersText, Mode mode);

struct LoadedTemplate {
    QString name; // the double-clicked line
    QStringList fields; // the lines after it up to "---", every "->" removed
};
/// The template a double-click on line `index` of a listing loads; an empty name when index is -1.
LoadedTemplate loadTemplate(const QStringList& listing, int index);

/// The managers-list entries for users picked from the user list: "Add-", "*" for a manager, the line.
QStringList addEntries(const QStringList& userLines, bool manager);
/// The entries for lines taken off the managers list: "Del-" + line for each user on file; an "Add-" or "Del-"
/// entry taken off only undoes itself.
QStringList deleteEntries(const QStringList& removed);

/// The text to show for a template save's reply: its first line, or a note that nothing came back.
QString saveMessage(const QStringList& reply);
/// True when the save's first line says "Filed".
bool isFiled(const QStringList& reply);

} // namespace templates
