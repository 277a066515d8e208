
/*
 * Walks one slot counter through a fixed series of takes and returns, checking the total in use
 * after each. Two limits apply together, one per address and one for all, and a take must pass
 * both. A refused take changes no count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netserver/connection_slots.h"

namespace {

using netserver::ConnectionSlots;

TEST(NetserverConnectionSlots, EachAddressHoldsItsShareAndAllTogetherTheirMost) {
  ConnectionSlots slots(/*max_total=*/5, /*max_per_address=*/2);
  struct Step {
    const char* what;
    bool take;  // else give back
    const char* address;
    bool expected;  // of a take
    std::size_t in_use;
  };
  // The steps share one counter, so their order matters. Address a is refused with only 2 of 5 in
  // use, d because all 5 are taken. The last step must leave the total at 5: lowering it for an
  // address that holds nothing would admit one connection too many.
  const std::vector<Step> steps = {
      {"first of a", true, "10.0.0.1", true, 1},
      {"second of a", true, "10.0.0.1", true, 2},
      {"third of a: over its share", true, "10.0.0.1", false, 2},
      {"b", true, "10.0.0.2", true, 3},
      {"b again", true, "10.0.0.2", true, 4},
      {"c takes the last", true, "10.0.0.3", true, 5},
      {"d: the server is full", true, "10.0.0.4", false, 5},
      {"a gives one back", false, "10.0.0.1", true, 4},
      {"d now fits", true, "10.0.0.4", true, 5},
      {"a still may not pass its share", true, "10.0.0.1", false, 5},
      {"c gives back", false, "10.0.0.3", true, 4},
      {"a takes its second again", true, "10.0.0.1", true, 5},
      {"an address holding none gives back nothing", false, "10.0.0.9", true, 5},
  };
  for (const Step& step : steps) {
    if (step.take) {
      EXPECT_EQ(slots.take(step.address), step.expected) << step.what;
    } else {
      slots.give_back(step.address);
    }
    EXPECT_EQ(slots.in_use(), step.in_use) << step.what;
  }
}

}  // namespace
