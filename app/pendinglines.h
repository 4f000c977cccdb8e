// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QLineEdit;

/// What mMults holds for each field: the lines each dialog appended, remembered by the field that opened it, so
/// the main window can show them on that field before the save. A field is known by its caption and field
/// reference (a form built again for the same patient finds its lines again). mMults only grows or is emptied
/// as a whole; once it no longer holds what was noted, every note is forgotten.
class PendingLines {
public:
    enum class Kind { Entries, Policies };

    /// The lines of `mults` from `from` on were appended by the dialog of the field `fieldKey` (caption ^ field
    /// reference). Nothing is noted when none were.
    void noteAppended(const QString& fieldKey, Kind kind, int from, const QStringList& mults);
    /// Forgets every note unless `mults` still holds the noted lines where they were noted.
    void sync(const QStringList& mults);

    struct Note {
        QString badge; // "2 policies to save", "1 new entry to save"; empty when nothing waits
        QStringList readings; // each waiting entry or policy as the clerk reads it
    };
    /// What waits for the field `fieldKey` (call sync first).
    Note noteFor(const QString& fieldKey) const;
    /// The lines of the kind `kind` waiting for the field `fieldKey`, in the order appended (call sync first).
    QStringList linesFor(const QString& fieldKey, Kind kind) const;

private:
    struct Group {
        QString fieldKey;
        Kind kind = Kind::Entries;
        int from = 0;
        QStringList lines;
    };
    QList<Group> mGroups;
};

/// A policy of an insurance block as the clerk reads it: its company and its policy number.
QString policyReading(const QStringList& block);

/// Shows `note` on the field's box: the badge inside the box's right end, the readings in its tool tip under the
/// field's help, and both in its accessible description. An empty note takes them off again.
void showPendingNote(QLineEdit* box, const PendingLines::Note& note);
