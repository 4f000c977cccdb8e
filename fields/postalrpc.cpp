// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Kept apart from the lookup logic, so tests of the logic link no broker.
#include "fields/postal.h"

#include "rpc/regrpc.h"

namespace fields {

std::optional<QString> goingPostal(
    QWidget* parent, const QStringList& mData, const QLineEdit* postalField, TRPCBroker& broker)
{
    return goingPostal(parent, mData, postalField, [&broker](const QString& code) { return rpc::zip(broker, code); });
}

} // namespace fields
