// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Who gets a place when the server is full, and who gives one up.
#include "server/admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using server::Admission;
using server::AdmissionLimits;
using server::AdmissionPolicy;

namespace {

// One step of a case: a connection from `address` arrives (then `expect` says what becomes of it), or, with
// `signOn` set, the connection made at that step signs on.
struct Step {
    std::string address;
    int signOn = -1;
    // -2: refused; -1: admitted, nobody dropped; n >= 0: admitted, the connection of step n dropped.
    int expect = -1;
};

struct Case {
    const char* name;
    AdmissionLimits limits;
    std::vector<Step> steps;
    std::size_t sessions;
    std::size_t waiting;
};

constexpr int kRefused = -2;
constexpr int kNone = -1;

Step from(const char* address, int expect = kNone) { return { address, -1, expect }; }
Step signOn(int step) { return { {}, step, kNone }; }

class AdmissionCases : public ::testing::TestWithParam<Case> { };

TEST_P(AdmissionCases, AdmitsDropsOrRefuses)
{
    const Case& c = GetParam();
    AdmissionPolicy policy;
    policy.setLimits(c.limits);
    std::vector<AdmissionPolicy::Ticket> tickets;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        if (step.signOn >= 0) {
            policy.setSignedOn(tickets.at(static_cast<std::size_t>(step.signOn)), true);
            tickets.push_back(0);
            continue;
        }
        const auto decision = policy.admit(step.address);
        tickets.push_back(decision.ticket);
        if (step.expect == kRefused) {
            EXPECT_EQ(decision.admission, Admission::Full) << "step " << i;
            EXPECT_FALSE(decision.dropped) << "step " << i;
            continue;
        }
        EXPECT_EQ(decision.admission, Admission::Admitted) << "step " << i;
        if (step.expect == kNone) {
            EXPECT_FALSE(decision.dropped) << "step " << i << " dropped ticket " << decision.dropped.value_or(0);
        } else {
            ASSERT_TRUE(decision.dropped) << "step " << i;
            EXPECT_EQ(*decision.dropped, tickets.at(static_cast<std::size_t>(step.expect))) << "step " << i;
        }
    }
    EXPECT_EQ(policy.sessions(), c.sessions);
    EXPECT_EQ(policy.waiting(), c.waiting);
}

AdmissionLimits limits(std::size_t sessions, std::size_t waiting, std::size_t perAddress = 0)
{
    return { sessions, waiting, perAddress };
}

INSTANTIATE_TEST_SUITE_P(Policy, AdmissionCases,
    ::testing::Values(
        // Fifty clerks behind one address while there is room: every one gets in.
        Case { "RoomForAllBehindOneAddress", limits(50, 50), std::vector<Step>(50, from("10.0.0.1")), 50, 50 },
        // Full: the address holding the most gives up its oldest; the newcomer's own count includes it.
        Case { "HeaviestAddressGivesWay", limits(4, 4),
            { from("a"), from("b"), from("a"), from("b"), from("c", 0), from("c", 1), from("a", 2) }, 4, 4 },
        // Between equals the one whose oldest is oldest gives way.
        Case { "OldestAmongEquals", limits(2, 2), { from("a"), from("b"), from("c", 0), from("d", 1) }, 2, 2 },
        // The address already holding the most loses its own oldest to its newcomer, never another's.
        Case { "FloodChurnsItself", limits(3, 3),
            { from("clerk"), from("x"), from("x"), from("x", 1), from("x", 2), from("x", 3) }, 3, 3 },
        // Signed-on sessions are never dropped; with nothing else to drop the newcomer is refused.
        Case { "SignedOnKeepTheirPlaces", limits(2, 2),
            { from("a"), from("a"), signOn(0), signOn(1), from("b", kRefused), from("a", kRefused) }, 2, 0 },
        Case { "OnlyTheWaitingGiveWay", limits(3, 3),
            { from("a"), from("a"), from("b"), signOn(0), signOn(1), from("c", 2), from("d", 5) }, 3, 1 },
        // A cap on waiting sessions below the session cap: reaching it drops one too, and a signed-on
        // session frees a waiting place without taking a session place.
        Case {
            "WaitingCapDropsToo", limits(10, 2), { from("a"), from("b"), from("c", 0), signOn(1), from("d") }, 3, 2 },
        // A cap of one address's own: its newcomer closes its oldest, even with room elsewhere.
        Case { "PerAddressCapClosesItsOwnOldest", limits(10, 10, 2),
            { from("a"), from("a"), from("b"), from("a", 0), signOn(3), from("a") }, 4, 3 },
        // No places at all.
        Case { "NoPlaces", limits(0, 0), { from("a", kRefused) }, 0, 0 }),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A dropped place is forgotten at once: the dropped session's own release later frees nothing twice, and one
// that signs on after it was dropped takes no place.
TEST(AdmissionPolicy, DroppedTicketsAreForgotten)
{
    AdmissionPolicy policy;
    policy.setLimits(limits(2, 2));
    const auto first = policy.admit("a");
    (void)policy.admit("a");
    const auto third = policy.admit("b");
    ASSERT_EQ(third.dropped, first.ticket);
    policy.setSignedOn(first.ticket, true);
    policy.release(first.ticket);
    EXPECT_EQ(policy.sessions(), 2u);
    EXPECT_EQ(policy.waiting(), 2u);
    EXPECT_EQ(policy.waitingFrom("a"), 1u);
    // A signed-on session that goes back to waiting counts as waiting again, and can give way again.
    policy.setSignedOn(third.ticket, true);
    EXPECT_EQ(policy.waiting(), 1u);
    policy.setSignedOn(third.ticket, false);
    EXPECT_EQ(policy.waitingFrom("b"), 1u);
    EXPECT_EQ(policy.admit("c").dropped, first.ticket + 1);
}

} // namespace
