/*
 * Pins isRecent's limits. An age equal to the limit is recent, and one microsecond more is not.
 * kDistantPast is never recent, and a reading before the stored instant counts as recent.
 */
#include <gtest/gtest.h>

#include "drag-monitor/monitor.h"

namespace {

using dragmonitor::isRecent;
using platform::Instant;

TEST(IsRecent, LimitsAreInclusiveToTheMicrosecond) {
  const Instant then{5'000'000};
  // Instants count microseconds, so 1.2 s is 1,200,000 units past then.
  EXPECT_TRUE(isRecent({5'000'000 + 1'200'000}, then, 1.2));
  EXPECT_FALSE(isRecent({5'000'000 + 1'200'001}, then, 1.2));
  EXPECT_TRUE(isRecent({5'000'000 + 700'000}, then, 0.7));
  EXPECT_FALSE(isRecent({5'000'000 + 700'001}, then, 0.7));
  EXPECT_TRUE(isRecent({5'000'000 + 2'400'000}, then, 2.4));
  EXPECT_FALSE(isRecent({5'000'000 + 2'400'001}, then, 2.4));
}

TEST(IsRecent, DistantPastIsNeverRecentAndAClockSteppingBackCountsAsRecent) {
  EXPECT_FALSE(isRecent({INT64_MAX}, platform::kDistantPast, 1e9));
  EXPECT_FALSE(isRecent({INT64_MIN + 1}, platform::kDistantPast, 1e9));
  // A reading earlier than the stored instant gives a negative age: recent until time catches up.
  EXPECT_TRUE(isRecent({1'000'000}, {9'000'000}, 0.7));
}

}  // namespace
