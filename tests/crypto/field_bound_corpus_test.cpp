// The curve backend fuzz target's seed corpus, and fixed-seed random inputs of its size, in
// the program built with the field bound checks: a limb out of bounds stops the program.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "test_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(field_bounds, curve_backends_corpus)
{
  const std::filesystem::path folder = test_paths::source("tests/fuzz/curve_backends_corpus");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    std::ifstream in(entry.path(), std::ios::binary);
    ASSERT_TRUE(in) << entry.path();
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GT(files, 0u) << "no seed in " << folder;
}

TEST(field_bounds, curve_backends_random_inputs)
{
  std::mt19937_64 rng(20261219);
  for (int n = 0; n < 200; ++n)
  {
    uint8_t in[64];
    for (auto& b : in)
      b = static_cast<uint8_t>(rng());
    LLVMFuzzerTestOneInput(in, sizeof(in));
  }
}
