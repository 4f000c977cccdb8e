// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/selpt_logic.h"

#include "text/hintwrap.h"

#include <algorithm>

namespace selpt {

namespace {
    const QChar kCaret = QLatin1Char('^');
    const QChar kTab = QLatin1Char('\t');
    const QString kCrLf = QStringLiteral("\r\n");
    const QString kDoubleQuote = QStringLiteral("\"");
} // namespace

SearchBoxes placeholders()
{
    return { QStringLiteral("<ID/HRN>"), QStringLiteral("<Lastname,[first MI Title]>"),
        QStringLiteral("<MMM DD,YYYY@ TIME>"), QStringLiteral("<NNN-NNN-NNNN>") };
}

QString searchString(int mode, const SearchBoxes& boxes)
{
    // A box still holding its grey hint was not typed in: the hint is no search text.
    const SearchBoxes hints = placeholders();
    const auto typed = [](const QString& text, const QString& hint) { return text == hint ? QString() : text; };
    switch (mode) {
    case kModeIdHrn:
        return QStringLiteral("1:") + typed(boxes.idHrn, hints.idHrn) + QStringLiteral("^^^");
    case kModeName:
        return QStringLiteral("2:^") + typed(boxes.name, hints.name) + QStringLiteral("^^");
    case kModeDob:
        return QStringLiteral("3:^^") + typed(boxes.dob, hints.dob) + QStringLiteral("^");
    case kModePhone:
        return QStringLiteral("4:^^^") + typed(boxes.phone, hints.phone);
    case kModePrior:
        return QStringLiteral("5: ^ ^ ^ ");
    default:
        return QString();
    }
}

QString headerRow() { return QStringLiteral("ID/HRN\tCLIENT\tDATE OF BIRTH@TIME\tPHONE"); }

QString listRow(const QString& resultLine)
{
    QString row = resultLine;
    row.replace(kCaret, kTab);
    return row;
}

ModeSearchOutcome modeSearchOutcome(const QStringList& answer)
{
    ModeSearchOutcome outcome;
    if (answer.size() == 1) {
        outcome.kind = ModeSearchOutcome::Kind::Choose;
        outcome.chosenLine = answer.front();
    } else if (answer.size() > 1) {
        outcome.kind = ModeSearchOutcome::Kind::Append;
        outcome.rows.reserve(answer.size());
        for (const QString& line : answer)
            outcome.rows.append(listRow(line));
    }
    return outcome;
}

QStringList letterSearchRows(const QStringList& answer)
{
    QStringList rows;
    rows.reserve(answer.size() + 1);
    rows.append(headerRow());
    for (const QString& line : answer)
        rows.append(listRow(line));
    return rows;
}

int clientRowStarting(const QStringList& rows, const QString& typed)
{
    if (typed.isEmpty())
        return -1;
    for (int row = 1; row < rows.size(); ++row) {
        const QString& text = rows.at(row);
        const qsizetype start = text.indexOf(kTab);
        if (start < 0)
            continue;
        const qsizetype end = text.indexOf(kTab, start + 1);
        const QStringView client
            = QStringView(text).mid(start + 1, end < 0 ? text.size() - start - 1 : end - start - 1);
        if (client.startsWith(typed, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

QVector<qreal> fittedTabStops(const QVector<qreal>& widest, qreal gap)
{
    QVector<qreal> stops;
    qreal at = 0;
    for (qsizetype column = 0; column + 1 < widest.size(); ++column) {
        at += widest.at(column) + gap;
        stops.append(at);
    }
    return stops;
}

int flowColumnWidth(int viewportWidth, int rowWidth)
{
    if (rowWidth <= 0)
        return std::max(1, viewportWidth);
    const int side = std::max(1, viewportWidth / rowWidth);
    return std::max(rowWidth, viewportWidth / side);
}

QVector<int> tabStopsDialogUnits() { return { 80, 200, 300, 100 }; }

QVector<qreal> tabStopsPixels(qreal averageCharWidth)
{
    QVector<qreal> stops;
    for (int dialogUnits : tabStopsDialogUnits()) {
        const qreal pixels = dialogUnits * averageCharWidth / 4.0;
        if (stops.isEmpty() || pixels > stops.back())
            stops.append(pixels);
    }
    return stops;
}

QPoint placement(const QRect& mainFrame, const QSize& dialogFrame, const QRect& available)
{
    int x = mainFrame.left() + mainFrame.width() + 200;
    int y = mainFrame.top() + mainFrame.height() - 400;
    if (available.isValid()) {
        // Right and bottom first, so a dialog larger than the screen keeps its title bar reachable.
        x = std::max(std::min(x, available.right() + 1 - dialogFrame.width()), available.left());
        y = std::max(std::min(y, available.bottom() + 1 - dialogFrame.height()), available.top());
    }
    return { x, y };
}

HintSetting hintSetting(HintTarget target)
{
    switch (target) {
    case HintTarget::IdHrn:
        return { QStringLiteral("National ID?,") + kCrLf + QStringLiteral("Medical(Health) Record Number?,") + kCrLf
                + QStringLiteral("Policy number?"),
            20000, 0 };
    case HintTarget::Name:
        return { QStringLiteral("Enter the patient`s name in ") + kDoubleQuote
                + QStringLiteral("LAST,FIRST MIDDLE SUFFIX") + kDoubleQuote
                + QStringLiteral(" format. This value must be 3-30 characters in")
                + QStringLiteral("length and may contain only uppercase alpha characters, spaces, apostrophes, "
                                 "hyphens and one comma.")
                + QStringLiteral("All other characters and parenthetical text will be removed."),
            50000, 50 };
    case HintTarget::Dob:
        return { QStringLiteral("Enter the patient`s DATE OF BIRTH which must be later than 12/31/1870.")
                + QStringLiteral(" You may enter date of birth and optional time numerically DD/MM/YYYY@NN:NN")
                + QStringLiteral("Or, you may enter the common means MMM DD, YYYY optionally @ NN:NN. You may")
                + QStringLiteral(" also enter a partial date as YYYY or MM/YYYY, etc."),
            30000, 55 };
    case HintTarget::Phone:
        return { QStringLiteral("Enter the telephone number [4-20 characters] to this applicant`s place of residence.")
                + QStringLiteral("Entry may be NNNNNNNNNN or NNN-NNN-NNNN or NNN NNN NNNN, etc"),
            30000, 55 };
    case HintTarget::Prior:
        return { QStringLiteral("Press to access the last patient you were dealing with."), 100000, 0 };
    }
    return {};
}

QString hintText(HintTarget target)
{
    const HintSetting setting = hintSetting(target);
    return setting.wrapWidth > 0 ? text::wrapHint(setting.text, setting.wrapWidth) : setting.text;
}

} // namespace selpt
