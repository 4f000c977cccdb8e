// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/modal.h"

#include <QApplication>
#include <QStyleFactory>

int runBuilderTests(int argc, char** argv);
int runEditingTests(int argc, char** argv);
int runPatientDataTests(int argc, char** argv);
int runEnterQueueTests(int argc, char** argv);
int runDatesTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    platform::testing::enable(true);
    int status = 0;
    status |= runBuilderTests(argc, argv);
    status |= runEditingTests(argc, argv);
    status |= runPatientDataTests(argc, argv);
    status |= runEnterQueueTests(argc, argv);
    status |= runDatesTests(argc, argv);
    const QStringList problems = platform::testing::problems();
    for (const QString& problem : problems)
        qWarning("unanswered or unused box: %s", qPrintable(problem));
    return status != 0 || !problems.isEmpty() ? 1 : 0;
}
