// Bounded fuzz driver for compilers without libFuzzer: runs every file of the corpus
// folders given, then random mutations of them (byte flips, inserts, erases, truncation)
// until the time is up. Deterministic per seed so a failure can be replayed.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
  double seconds = 60;
  uint64_t seed = 1;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; ++i)
  {
    std::string a = argv[i];
    if (a.rfind("--seconds=", 0) == 0)
      seconds = std::atof(a.c_str() + 10);
    else if (a.rfind("--seed=", 0) == 0)
      seed = std::strtoull(a.c_str() + 7, nullptr, 10);
    else
    {
      std::error_code ec;
      std::vector<std::filesystem::path> files;
      if (std::filesystem::is_directory(a, ec))
        for (const auto& e : std::filesystem::directory_iterator(a))
          files.push_back(e.path());
      else
        files.push_back(a);
      for (const auto& f : files)
      {
        std::ifstream in(f, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
  }
  for (const auto& c : corpus)
    LLVMFuzzerTestOneInput(c.data(), c.size());
  if (corpus.empty())
    corpus.emplace_back();

  std::mt19937_64 rng(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0;
  std::vector<uint8_t> buf;
  while (std::chrono::steady_clock::now() < end)
  {
    buf = corpus[rng() % corpus.size()];
    const int edits = 1 + rng() % 8;
    for (int e = 0; e < edits; ++e)
    {
      switch (rng() % 5)
      {
      case 0: if (!buf.empty()) buf[rng() % buf.size()] ^= uint8_t(1u << (rng() % 8)); break;
      case 1: if (!buf.empty()) buf[rng() % buf.size()] = uint8_t(rng()); break;
      case 2: buf.insert(buf.begin() + (buf.empty() ? 0 : rng() % (buf.size() + 1)), uint8_t(rng())); break;
      case 3: if (!buf.empty()) buf.erase(buf.begin() + rng() % buf.size()); break;
      case 4: if (!buf.empty()) buf.resize(rng() % buf.size()); break;
      }
    }
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
    if (buf.size() < 1 << 16 && rng() % 64 == 0)
      corpus.push_back(buf);
    ++runs;
  }
  std::cout << "fuzz: " << runs << " runs, seed " << seed << "\n";
  return 0;
}
