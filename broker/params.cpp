// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/trpcbroker.h"

#include <algorithm>

QString& TMult::operator[](const QString& subscript)
{
    auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const auto& e) { return e.first == subscript; });
    if (it != mEntries.end())
        return it->second;
    mEntries.emplace_back(subscript, QString());
    return mEntries.back().second;
}

QString TMult::value(const QString& subscript) const
{
    auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const auto& e) { return e.first == subscript; });
    return it != mEntries.end() ? it->second : QString();
}

TParamRecord& TParams::operator[](int index)
{
    if (index < 0)
        throw std::out_of_range("negative parameter index");
    const auto wanted = static_cast<std::size_t>(index);
    if (wanted >= mRecords.size())
        mRecords.resize(wanted + 1);
    return mRecords[wanted];
}
