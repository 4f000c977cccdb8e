// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/busycursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace broker {

BusyCursor::BusyCursor()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        mActive = true;
    }
}

BusyCursor::~BusyCursor()
{
    if (mActive && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

} // namespace broker
