// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Build and first show of a 282-field form through the field builder, against a bare loop that creates the same
// widgets (same kinds, texts, pick lists, fonts, places and hints) in the same run. Prints milliseconds and ratio.
//   bench_formbuild [rounds]     (offscreen unless QT_QPA_PLATFORM says otherwise)
#include "fields/fieldline.h"
#include "fields/formbuilder.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyleFactory>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kFields = 282;

// Field lines as the server sends them, from the field dictionary: set of codes, pointer root, word processing
// or free text, with the real help prompts.
QStringList formLines()
{
    QFile file(QStringLiteral(ZEL_SOURCE_DIR "/data/patient-fields.tsv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
        std::exit(2);
    }
    file.readLine(); // header
    QStringList lines;
    while (!file.atEnd() && lines.size() < kFields) {
        const QStringList c = QString::fromUtf8(file.readLine()).chopped(1).split('\t');
        if (c.size() < 8)
            continue;
        QString descriptor = !c[5].isEmpty() ? c[5] : !c[6].isEmpty() ? c[6] : c[4].contains('W') ? "W" : "F";
        lines << QStringList { c[2], c[0], QString(), c[7], descriptor, "0" }.join('^');
    }
    while (lines.size() < kFields) // a short dictionary still gives the full form
        lines << lines.at(lines.size() % std::max<qsizetype>(1, lines.size()));
    return lines;
}

struct WidgetPlan {
    fields::FieldLine line;
    QString hint;
    QStringList items;
};

struct Timing {
    double build = 0; // creating the widgets
    double total = 0; // and showing them for the first time
};

// As the main window holds its fields: in a scroll area, so only the rows in view are painted.
struct Window {
    Window()
    {
        scroll.resize(540, 720);
        scroll.setWidget(form);
    }
    QScrollArea scroll;
    QWidget* form = new QWidget;
};

void firstShow(Window& window)
{
    window.form->resize(window.form->childrenRect().bottomRight().x() + 8, window.form->childrenRect().bottom() + 8);
    window.scroll.show();
    QApplication::processEvents();
    window.scroll.viewport()->repaint();
    QApplication::processEvents();
}

Timing buildOurs(const QStringList& lines)
{
    Window window;
    QStringList registry;
    fields::BasicFieldHost host;
    QElapsedTimer timer;
    timer.start();
    fields::GTF(window.form, lines, registry, host);
    Timing t;
    t.build = timer.nsecsElapsed() / 1e6;
    firstShow(window);
    t.total = timer.nsecsElapsed() / 1e6;
    return t;
}

// What any Qt form of these fields costs: the widgets, their texts, fonts, places and hints, and nothing else.
Timing buildBare(const std::vector<WidgetPlan>& plans)
{
    Window window;
    QWidget* form = window.form;
    QElapsedTimer timer;
    timer.start();
    const QFont font("Verdana", 9);
    for (int n = 0; n < static_cast<int>(plans.size()); ++n) {
        const WidgetPlan& plan = plans[static_cast<std::size_t>(n)];
        const int top = 8 + 19 * n;
        auto* label = new QLabel(plan.line.caption, form);
        label->setObjectName("lbl" + QString::number(n));
        label->setAutoFillBackground(true);
        label->setFont(font);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(8, top, 255, label->sizeHint().height());
        const fields::EntryKind kind = fields::entryKind(plan.line.descriptor);
        if (kind == fields::EntryKind::Combo) {
            auto* combo = new QComboBox(form);
            combo->setObjectName("elbl" + QString::number(n));
            combo->setEditable(true);
            combo->setFont(font);
            combo->addItems(plan.items);
            combo->setEditText(plan.line.value);
            combo->setToolTip(plan.hint);
            combo->setGeometry(270, top - 3, 225, combo->sizeHint().height());
        } else if (kind == fields::EntryKind::Edit) {
            auto* edit = new QLineEdit(plan.line.value, form);
            edit->setObjectName("elbl" + QString::number(n));
            edit->setFont(font);
            edit->setToolTip(plan.hint);
            edit->setGeometry(270, top - 2, 225, edit->sizeHint().height());
        }
    }
    Timing t;
    t.build = timer.nsecsElapsed() / 1e6;
    firstShow(window);
    t.total = timer.nsecsElapsed() / 1e6;
    return t;
}

// Field-definition lines as a server answered them, one a line (bench_fieldlists --write-lines).
QStringList linesFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    QStringList lines;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // bench_formbuild [rounds] [--lines FILE]
    int rounds = 30;
    QString linesPath;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--lines" && i + 1 < argc)
            linesPath = QString::fromLocal8Bit(argv[++i]);
        else
            rounds = std::max(1, atoi(argv[i]));
    }

    const QStringList lines = linesPath.isEmpty() ? formLines() : linesFromFile(linesPath);
    std::vector<WidgetPlan> plans; // cut beforehand: the bare loop gets its inputs for free
    int combos = 0, edits = 0;
    for (const QString& line : lines) {
        WidgetPlan plan { fields::parseFieldLine(line), {}, {} };
        plan.hint = fields::hintText(plan.line.help).replace("\r\n", "\n");
        if (fields::entryKind(plan.line.descriptor) == fields::EntryKind::Combo) {
            plan.items = fields::pickList(plan.line.descriptor);
            ++combos;
        } else if (fields::entryKind(plan.line.descriptor) == fields::EntryKind::Edit) {
            ++edits;
        }
        plans.push_back(plan);
    }

    buildOurs(lines); // warm-up: fonts, style, first widget of each kind
    buildBare(plans);
    std::vector<double> oursBuild, oursTotal, bareBuild, bareTotal;
    for (int i = 0; i < rounds; ++i) { // interleaved, so drift hits both alike
        const Timing o = buildOurs(lines);
        const Timing b = buildBare(plans);
        oursBuild.push_back(o.build);
        oursTotal.push_back(o.total);
        bareBuild.push_back(b.build);
        bareTotal.push_back(b.total);
    }
    const double o = median(oursTotal), b = median(bareTotal);
    std::printf("form of %d fields (%d edit boxes, %d combo boxes), %d rounds, medians\n",
        static_cast<int>(lines.size()), edits, combos, rounds);
    std::printf("               build    build + first show\n");
    std::printf("field builder  %6.2f ms  %6.2f ms\n", median(oursBuild), o);
    std::printf("bare Qt loop   %6.2f ms  %6.2f ms\n", median(bareBuild), b);
    std::printf("ratio          %6.2f     %6.2f\n", median(oursBuild) / median(bareBuild), o / b);
    return 0;
}
