// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/guard.h"

#include "platform/modal.h"
#include "text/detailederror.h"

#include <QtGlobal>

#include <exception>

namespace platform {

namespace {

    /// The texts of the exception being handled; called inside a catch block only.
    void describeCaught(QString& error, QString& details)
    {
        try {
            throw;
        } catch (const text::EDetailedError& e) {
            // The clerk reads the plain message; the technical line (host, port, procedure) waits behind Details.
            error = QString::fromStdString(e.message());
            if (e.hasMessage())
                details = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("Unexpected error");
        }
    }

    void showCaught(const QString& error, QWidget* parent, const QString& details)
    {
        // The box is shown outside the handler, so an exception from showing it cannot leave a half-caught one
        // behind; and one from the box itself has nowhere left to go.
        try {
            showError(error, parent, details);
        } catch (...) {
        }
    }

} // namespace

bool guard(QWidget* parent, const std::function<void()>& action)
{
    QString error;
    QString details;
    try {
        action();
        return true;
    } catch (...) {
        describeCaught(error, details);
    }
    showCaught(error, parent, details);
    return false;
}

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    QString error;
    QString details;
    // Named before: the handler may have deleted its receiver before it threw.
    // NOLINTBEGIN(clang-analyzer-deadcode.DeadStores): read after the catch, a path the analyzer does not follow
    const char* where = receiver ? receiver->metaObject()->className() : "no receiver";
    const int type = event ? static_cast<int>(event->type()) : 0;
    // NOLINTEND(clang-analyzer-deadcode.DeadStores)
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        describeCaught(error, details);
    }
    // A fault in the program, not in the clerk's work: said where a developer looks as well.
    qCritical("An exception left an event handler unguarded (%s, event %d): %s", where, type, qPrintable(error));
    showCaught(error, QApplication::activeWindow(), details);
    return false;
}

} // namespace platform
