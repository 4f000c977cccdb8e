// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "fields/fieldediting.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>

// What the golden suites share: a case is a folder with input.txt and expected.txt; a differing run
// leaves actual.txt beside them for review.
namespace golden {

inline QString casesDir(const char* folder)
{
    return qEnvironmentVariable("ZEL_SOURCE_DIR", QStringLiteral(ZEL_SOURCE_DIR)) + "/tests/data/" + folder;
}

inline QString quoted(QString text)
{
    text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t").replace("\"", "\\\"");
    return '"' + text + '"';
}

inline QString markName(fields::Mark mark)
{
    switch (mark) {
    case fields::Mark::Default:
        return "default";
    case fields::Mark::Changed:
        return "changed";
    case fields::Mark::White:
        return "white";
    }
    return "?";
}

inline QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString all = QString::fromUtf8(file.readAll());
    if (all.endsWith('\n'))
        all.chop(1);
    return all.isEmpty() ? QStringList {} : all.split('\n');
}

/// One data row ("dir") per case folder under `root`; no folders is a failure.
inline void addCaseRows(const QString& root)
{
    QTest::addColumn<QString>("dir");
    const QDir dir(root);
    const QStringList cases = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY2(!cases.isEmpty(), qPrintable("no cases in " + dir.path()));
    for (const QString& name : cases)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

/// Compares `actual` with the case's expected.txt; on a difference writes actual.txt, prints the lines and fails
/// with `what` ("built form differs").
inline void compare(const QString& dir, const QString& actual, const char* what)
{
    QFile expectedFile(dir + "/expected.txt");
    const bool haveExpected = expectedFile.open(QIODevice::ReadOnly | QIODevice::Text);
    const QString expected = haveExpected ? QString::fromUtf8(expectedFile.readAll()) : QString();
    if (actual == expected) {
        QFile::remove(dir + "/actual.txt");
        return;
    }
    QFile out(dir + "/actual.txt");
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Text));
    out.write(actual.toUtf8());
    const QStringList e = expected.split('\n');
    const QStringList a = actual.split('\n');
    for (int i = 0; i < std::max(e.size(), a.size()); ++i) {
        if (e.value(i, "<none>") != a.value(i, "<none>"))
            qInfo("line %d\n- %s\n+ %s", i + 1, qPrintable(e.value(i, "<none>")), qPrintable(a.value(i, "<none>")));
    }
    QFAIL(qPrintable(QString::fromLatin1(what) + "; see " + dir + "/actual.txt"));
}

} // namespace golden
