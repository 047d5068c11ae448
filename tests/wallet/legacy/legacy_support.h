// Fixture access for the legacy-reader suites: the files Boost's writers made, in both
// archive kinds, and small archives built by hand behind a header taken from them.
#pragma once

#include <fstream>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "wallet/legacy/legacy_archive.h"
#include "test_paths.h"

namespace legacy_test
{
using tools::legacy::archive_kind;
using tools::legacy::legacy_archive;
using tools::legacy::legacy_archive_error;

inline const char* suffix(archive_kind kind) { return kind == archive_kind::native ? ".native.bin" : ".portable.bin"; }
inline const archive_kind KINDS[] = {archive_kind::native, archive_kind::portable};

inline std::string fixture(const std::string& name, archive_kind kind)
{
  std::ifstream in(test_paths::test_data("wallet/legacy/") + name + suffix(kind), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The archive header as Boost wrote it: 40 bytes native, 27 portable.
inline std::string header(archive_kind kind)
{
  return fixture("multisig_out_v0", kind).substr(0, kind == archive_kind::native ? 40 : 27);
}

// Reads one record of a fixture with reader.
template <class T, class F>
T read_fixture(const std::string& name, archive_kind kind, F reader)
{
  const std::string bytes = fixture(name, kind);
  legacy_archive ar(bytes.data(), bytes.size(), kind);
  T value{};
  reader(ar, value);
  return value;
}

inline std::string le(std::uint64_t v, unsigned width)
{
  std::string s;
  for (unsigned i = 0; i < width; ++i)
    s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}
// A class record of a first object: untracked, the given version.
inline std::string class_record(archive_kind kind, std::uint32_t version = 0)
{
  if (kind == archive_kind::native)
    return std::string(1, '\0') + le(version, 4);
  return std::string(1, '\0') + (version ? std::string("\x01", 1) + static_cast<char>(version) : std::string(1, '\0'));
}
// A u64 in the given kind (portable: shortest positive form).
inline std::string u64(archive_kind kind, std::uint64_t v)
{
  if (kind == archive_kind::native)
    return le(v, 8);
  std::string bytes;
  while (v)
  {
    bytes.push_back(static_cast<char>(v & 0xff));
    v >>= 8;
  }
  return std::string(1, static_cast<char>(bytes.size())) + bytes;
}
// The lengths to cut a fixture to when every short input must fail. Inside a long run of
// one repeated byte (a filled key, a block of zeros, a row of equal values) the reader is
// part-way through the same fixed-width read, or the same loop over equal items, wherever
// the cut falls; so of the cuts inside such a run only those near its two ends are taken:
// one, two and three bytes of it kept, and all but two and one. Every other length from
// none to all but one byte is taken.
inline std::vector<std::size_t> cut_lengths(const std::string& whole)
{
  constexpr std::size_t long_run = 8;
  std::vector<bool> inner(whole.size() + 1, false);
  for (std::size_t start = 0; start < whole.size();)
  {
    std::size_t end = start;
    while (end < whole.size() && whole[end] == whole[start])
      ++end;
    if (end - start >= long_run)
      for (std::size_t n = start + 4; n + 2 < end; ++n)
        inner[n] = true;
    start = end;
  }
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n < whole.size(); ++n)
    if (!inner[n])
      lengths.push_back(n);
  return lengths;
}
} // namespace legacy_test
