// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/admission.h"

namespace server {

std::size_t AdmissionPolicy::waitingFrom(const std::string& address) const
{
    auto it = mWaitingByAddress.find(address);
    return it == mWaitingByAddress.end() ? 0 : it->second.size();
}

std::optional<AdmissionPolicy::Ticket> AdmissionPolicy::giveWay(const std::string& newcomer) const
{
    // The heaviest address gives way; between equals, the one whose oldest session is oldest.
    const std::set<Ticket>* heaviest = nullptr;
    std::size_t most = 0;
    for (const auto& [address, tickets] : mWaitingByAddress) {
        const std::size_t count = tickets.size() + (address == newcomer ? 1 : 0);
        if (heaviest == nullptr || count > most || (count == most && *tickets.begin() < *heaviest->begin())) {
            heaviest = &tickets;
            most = count;
        }
    }
    if (heaviest == nullptr)
        return std::nullopt;
    return *heaviest->begin();
}

AdmissionPolicy::Decision AdmissionPolicy::admit(const std::string& address)
{
    Decision decision;
    if (mLimits.waitingPerAddress > 0 && waitingFrom(address) >= mLimits.waitingPerAddress)
        decision.dropped = *mWaitingByAddress[address].begin();
    else if (mEntries.size() >= mLimits.sessions || mWaiting >= mLimits.waiting)
        decision.dropped = giveWay(address);
    const bool full = mEntries.size() >= mLimits.sessions || mWaiting >= mLimits.waiting;
    if (full && !decision.dropped)
        return decision;
    if (decision.dropped)
        release(*decision.dropped);
    decision.admission = Admission::Admitted;
    decision.ticket = mNext++;
    mEntries.emplace(decision.ticket, Entry { address, true });
    mWaitingByAddress[address].insert(decision.ticket);
    ++mWaiting;
    return decision;
}

void AdmissionPolicy::stopWaiting(Ticket ticket, const Entry& entry)
{
    auto it = mWaitingByAddress.find(entry.address);
    if (it != mWaitingByAddress.end() && it->second.erase(ticket) != 0) {
        --mWaiting;
        if (it->second.empty())
            mWaitingByAddress.erase(it);
    }
}

void AdmissionPolicy::setSignedOn(Ticket ticket, bool signedOn)
{
    auto it = mEntries.find(ticket);
    if (it == mEntries.end() || it->second.waiting == !signedOn)
        return;
    it->second.waiting = !signedOn;
    if (signedOn) {
        stopWaiting(ticket, it->second);
        return;
    }
    mWaitingByAddress[it->second.address].insert(ticket);
    ++mWaiting;
}

void AdmissionPolicy::release(Ticket ticket)
{
    auto it = mEntries.find(ticket);
    if (it == mEntries.end())
        return;
    if (it->second.waiting)
        stopWaiting(ticket, it->second);
    mEntries.erase(it);
}

} // namespace server
