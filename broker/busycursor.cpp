// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/busycursor.h"

#include "broker/trpcbroker.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace broker {

BusyCursor::BusyCursor(TRPCBroker& broker)
    : QObject(&broker)
    , mBroker(broker)
{
    setObjectName(QStringLiteral("zelBusyCursor"));
    connect(&broker, &TRPCBroker::busyChanged, this, &BusyCursor::busyChanged);
}

BusyCursor::~BusyCursor() { restore(); }

void BusyCursor::busyChanged(bool busy)
{
    if (!busy) {
        restore();
        return;
    }
    // Seen only by an event loop that runs while the call waits: the one its answer is awaited in.
    if (!mPosted && !mShown) {
        mPosted = true;
        QMetaObject::invokeMethod(this, &BusyCursor::show, Qt::QueuedConnection);
    }
}

void BusyCursor::show()
{
    mPosted = false;
    if (mShown || !mBroker.busy() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    mShown = true;
}

void BusyCursor::restore()
{
    if (!mShown)
        return;
    mShown = false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void showWaitCursorWhileBusy(TRPCBroker& broker)
{
    if (!broker.findChild<BusyCursor*>(QStringLiteral("zelBusyCursor"), Qt::FindDirectChildrenOnly))
        new BusyCursor(broker);
}

} // namespace broker
