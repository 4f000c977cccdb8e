// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>

class TRPCBroker;

namespace broker {

/// The wait cursor for a window's broker: shown while a call waits for its answer in an event loop, gone when the
/// call is over, answered or not. A call answered before any event loop runs (the usual quick one) shows none, so
/// the pointer does not flicker. Lives as long as the broker (a child of it).
class BusyCursor : public QObject {
    Q_OBJECT
public:
    explicit BusyCursor(TRPCBroker& broker);
    ~BusyCursor() override;

private:
    void busyChanged(bool busy);
    void show();
    void restore();

    TRPCBroker& mBroker;
    bool mPosted = false;
    bool mShown = false;
};

/// Gives `broker` its wait cursor (once; a second call does nothing).
void showWaitCursorWhileBusy(TRPCBroker& broker);

} // namespace broker
