#include <gtest/gtest.h>

#include "orvik/log.h"

namespace {
int side_effects = 0;
int touch() { return ++side_effects; }
}

// A message is only formatted when its record is allowed; before logging is configured
// nothing is allowed.
TEST(log_macros, message_not_built_when_filtered)
{
  side_effects = 0;
  ASSERT_FALSE(orvik::log::allowed(orvik::log::level_trace, "test.none"));
  LOG_TRACE_CAT("test.none", "value " << touch());
  EXPECT_EQ(side_effects, 0);
}
