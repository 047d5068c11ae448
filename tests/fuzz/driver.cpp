// Bounded fuzz driver for compilers without libFuzzer: runs every file of the corpus
// folders given, then random mutations of them (byte flips, inserts, erases, truncation)
// until the time is up. Deterministic per seed so a failure can be replayed.
// --seconds=0 replays the corpus alone (the test build's default entries). A corpus path
// that does not exist, or folders without a single file, fail the run: a moved corpus must
// not turn the replay into a pass that checked nothing.
#include <algorithm>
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
  std::vector<std::filesystem::path> files;
  int paths = 0;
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
      if (std::filesystem::is_directory(a, ec))
      {
        for (const auto& e : std::filesystem::directory_iterator(a))
          if (e.is_regular_file())
            files.push_back(e.path());
      }
      else if (std::filesystem::is_regular_file(a, ec))
        files.push_back(a);
      else
      {
        std::cerr << "fuzz: no such corpus file or folder: " << a << "\n";
        return 2;
      }
      ++paths;
    }
  }
  if (paths > 0 && files.empty())
  {
    std::cerr << "fuzz: the corpus holds no file\n";
    return 2;
  }
  // Name order, so that every run replays and mutates the same way.
  std::sort(files.begin(), files.end());
  for (const auto& f : files)
  {
    std::ifstream in(f, std::ios::binary);
    if (!in.is_open())
    {
      std::cerr << "fuzz: cannot read " << f.string() << "\n";
      return 2;
    }
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Named before it runs: a crash's report then says which seed it was.
    std::cerr << "fuzz: input " << f.string() << "\n";
    LLVMFuzzerTestOneInput(corpus.back().data(), corpus.back().size());
  }
  std::cout << "fuzz: " << files.size() << " corpus inputs replayed\n";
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
  if (seconds > 0)
    std::cout << "fuzz: " << runs << " mutated runs, seed " << seed << "\n";
  return 0;
}
