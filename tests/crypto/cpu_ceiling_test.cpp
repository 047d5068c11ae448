// The ceiling on the processor probe: it lowers what the processor reports and never
// raises it, and an unknown value stops the process instead of running the full host.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypto/cpu_features.h"

namespace {

constexpr unsigned vectors = CPU_FEATURE_AVX2 | CPU_FEATURE_AVX512F | CPU_FEATURE_AVX512VL | CPU_FEATURE_AVX512IFMA;
constexpr unsigned scalar = CPU_FEATURE_SSSE3 | CPU_FEATURE_AES | CPU_FEATURE_BMI1 | CPU_FEATURE_BMI2 | CPU_FEATURE_ADX;

// Hosts as their probes would report them; none has a unit outside these.
struct host_case
{
  const char* name;
  unsigned features;
};
const host_case hosts[] = {
  {"nothing", 0},
  {"scalar extensions only", scalar},
  {"avx2", scalar | CPU_FEATURE_AVX2},
  {"avx512 without ifma", scalar | CPU_FEATURE_AVX2 | CPU_FEATURE_AVX512F | CPU_FEATURE_AVX512VL},
  {"avx512 with ifma", CPU_FEATURE_ALL},
};

// What each ceiling lets through, written out per unit rather than from the code's table.
struct ceiling_case
{
  const char* value;
  unsigned allowed;
};
const ceiling_case ceilings[] = {
  {nullptr, CPU_FEATURE_ALL},
  {"", CPU_FEATURE_ALL},
  {"native", CPU_FEATURE_ALL},
  {"avx512", scalar | CPU_FEATURE_AVX2 | CPU_FEATURE_AVX512F | CPU_FEATURE_AVX512VL},
  {"avx2", scalar | CPU_FEATURE_AVX2},
  {"portable", 0},
};

TEST(cpu_ceiling, lowers_and_never_raises)
{
  for (const host_case& h : hosts)
    for (const ceiling_case& c : ceilings)
    {
      SCOPED_TRACE(std::string(h.name) + " under " + (c.value ? c.value : "(unset)"));
      const unsigned got = cpu_features_lowered(h.features, c.value);
      EXPECT_EQ(got & ~h.features, 0u) << "raised";
      EXPECT_EQ(got & ~c.allowed, 0u) << "above the ceiling";
      // Everything both the host and the ceiling have stays.
      EXPECT_EQ(got, h.features & c.allowed);
    }
  // The ceilings, lowest first, each take away at least the vector units of the one above.
  EXPECT_EQ(cpu_features_lowered(CPU_FEATURE_ALL, "avx2") & vectors, unsigned(CPU_FEATURE_AVX2));
  EXPECT_EQ(cpu_features_lowered(CPU_FEATURE_ALL, "avx512") & CPU_FEATURE_AVX512IFMA, 0u);
}

TEST(cpu_ceiling, this_process_is_under_its_ceiling)
{
  unsigned allowed = 0;
  ASSERT_TRUE(cpu_ceiling_parse(std::getenv(CPU_CEILING_VARIABLE), &allowed));
  EXPECT_EQ(cpu_features_here(), cpu_features_of_processor() & allowed);
  EXPECT_TRUE(cpu_features_have(0));
  EXPECT_EQ(cpu_features_have(CPU_FEATURE_AVX2) != 0, (cpu_features_here() & CPU_FEATURE_AVX2) != 0);
}

TEST(cpu_ceiling, unknown_values_stop_the_process)
{
  for (const char* value : {"avx3", "AVX2", "avx2 ", "none", "1"})
  {
    SCOPED_TRACE(value);
    unsigned allowed = 12345;
    EXPECT_FALSE(cpu_ceiling_parse(value, &allowed));
    EXPECT_EQ(allowed, 12345u);
    EXPECT_EXIT(cpu_features_lowered(CPU_FEATURE_ALL, value), ::testing::ExitedWithCode(2),
                std::string("^TAVREL_CPU_CEILING=") + value + " is not a known ceiling");
  }
}

// The check is made at start: a program given a wrong ceiling stops before its first line.
TEST(cpu_ceiling, refused_at_start)
{
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string cmd = std::string("TAVREL_CPU_CEILING=avx3 '") + self + "' --gtest_list_tests 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p))
    out += buf;
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out, "TAVREL_CPU_CEILING=avx3 is not a known ceiling (native, avx512, avx2, portable)\n");
}

} // namespace
