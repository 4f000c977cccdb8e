// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "app/pendinglines.h"

#include "dialogs/entry_logic.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include <algorithm>

namespace {

const QLatin1String kBlockStart("[Insurance]");
const char* const kHelpTip = "zelHelpTip";
const char* const kHelpDescription = "zelHelpDescription";
const QLatin1String kBadgeName("pendingNote");

// The value (piece 3) of the block line whose tag (piece 1) is `tag`; empty when the block has none.
QString blockValue(const QStringList& block, const QString& tag)
{
    for (const QString& line : block)
        if (line.section(u'^', 0, 0) == tag)
            return line.section(u'^', 2, 2);
    return QString();
}

QList<QStringList> blocksOf(const QStringList& lines)
{
    QList<QStringList> blocks;
    for (const QString& line : lines) {
        if (line == kBlockStart || blocks.isEmpty())
            blocks.append(QStringList());
        blocks.last().append(line);
    }
    return blocks;
}

} // namespace

void PendingLines::noteAppended(const QString& fieldKey, Kind kind, int from, const QStringList& mults)
{
    if (from < 0 || from >= mults.size())
        return;
    mGroups.append(Group { fieldKey, kind, from, mults.mid(from) });
}

void PendingLines::sync(const QStringList& mults)
{
    for (const Group& group : mGroups) {
        if (mults.mid(group.from, static_cast<int>(group.lines.size())) != group.lines) {
            mGroups.clear();
            return;
        }
    }
}

PendingLines::Note PendingLines::noteFor(const QString& fieldKey) const
{
    Note note;
    int entries = 0;
    int policies = 0;
    for (const Group& group : mGroups) {
        if (group.fieldKey != fieldKey)
            continue;
        if (group.kind == Kind::Policies) {
            for (const QStringList& block : blocksOf(group.lines)) {
                ++policies;
                note.readings << policyReading(block);
            }
        } else {
            for (const QString& line : group.lines) {
                ++entries;
                note.readings << entry::entryReading(line);
            }
        }
    }
    QStringList parts;
    if (policies > 0)
        parts << (policies == 1 ? QStringLiteral("1 policy") : QStringLiteral("%1 policies").arg(policies));
    if (entries > 0)
        parts << (entries == 1 ? QStringLiteral("1 new entry") : QStringLiteral("%1 new entries").arg(entries));
    if (!parts.isEmpty())
        note.badge = parts.join(QStringLiteral(", ")) + QStringLiteral(" to save");
    return note;
}

QStringList PendingLines::linesFor(const QString& fieldKey, Kind kind) const
{
    QStringList lines;
    for (const Group& group : mGroups)
        if (group.fieldKey == fieldKey && group.kind == kind)
            lines << group.lines;
    return lines;
}

QString policyReading(const QStringList& block)
{
    const QString company = blockValue(block, QStringLiteral("InsCo"));
    const QString policy = blockValue(block, QStringLiteral("Policy#"));
    return (company.isEmpty() ? QStringLiteral("(no company)") : company)
        + (policy.isEmpty() ? QStringLiteral(", no policy number") : QStringLiteral(", policy ") + policy);
}

void showPendingNote(QLineEdit* box, const PendingLines::Note& note)
{
    if (note.badge.isEmpty() && !box->property(kHelpTip).isValid())
        return; // never noted: nothing to take off
    // The field's own help is kept aside the first time, so each note replaces the last one instead of piling up.
    if (!box->property(kHelpTip).isValid()) {
        box->setProperty(kHelpTip, box->toolTip());
        box->setProperty(kHelpDescription, box->accessibleDescription());
    }
    const QString help = box->property(kHelpTip).toString();
    const QString description = box->property(kHelpDescription).toString();
    auto* badge = box->findChild<QLabel*>(kBadgeName, Qt::FindDirectChildrenOnly);
    if (note.badge.isEmpty()) {
        delete badge;
        box->setTextMargins(0, 0, 0, 0);
        box->setToolTip(help);
        box->setAccessibleDescription(description);
        return;
    }
    if (!badge) {
        badge = new QLabel(box);
        badge->setObjectName(kBadgeName);
        badge->setTextFormat(Qt::PlainText);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents); // clicks and the tool tip belong to the box
        badge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont font = box->font();
        font.setPointSizeF(font.pointSizeF() - 1);
        font.setItalic(true);
        badge->setFont(font);
        QPalette pal = badge->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 70, 160));
        badge->setPalette(pal);
    }
    badge->setText(note.badge);
    const int width = std::min(badge->sizeHint().width(), box->width() / 2 + 20);
    badge->setGeometry(box->width() - width - 4, 0, width, box->height());
    badge->show();
    box->setTextMargins(0, 0, width + 4, 0);

    const QString list = note.badge + QLatin1Char(':') + QLatin1Char('\n') + note.readings.join(QLatin1Char('\n'));
    QString tip;
    if (help.isEmpty())
        tip = list;
    else if (Qt::mightBeRichText(help))
        tip = help + Qt::convertFromPlainText(list, Qt::WhiteSpacePre);
    else
        tip = help + QStringLiteral("\n\n") + list;
    box->setToolTip(tip);
    const QString spoken = note.badge + QStringLiteral(": ") + note.readings.join(QStringLiteral(". "));
    box->setAccessibleDescription(description.isEmpty() ? spoken : spoken + QStringLiteral(". ") + description);
}
