// Cases that pass, skip and fail on request (by filter), for the checks of the verdict that
// tests/support/gtest_host_skip.py gives.
#include <gtest/gtest.h>

TEST(host_skip_probe, passes)
{
  SUCCEED();
}

TEST(host_skip_probe, skips)
{
  GTEST_SKIP() << "the probe's host lacks a made-up thing";
}

TEST(host_skip_probe, fails_then_skips)
{
  ADD_FAILURE() << "a failure before the skip";
  GTEST_SKIP() << "skipped after failing";
}

TEST(host_skip_probe, fails)
{
  FAIL() << "a plain failure";
}
