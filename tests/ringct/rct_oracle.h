// Helpers of the RingCT suites: hex forms of keys, random inputs from libsodium, and the
// Python model (src/ringct/tools, on top of the Ed25519 model) run as a child process.
#pragma once

#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ringct/rctTypes.h"
#include "test_paths.h"

namespace rct_test {

inline std::string hex(const void* data, std::size_t n)
{
  static const char digits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
  {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

inline std::string hex(const rct::key& k) { return hex(k.bytes, 32); }

inline rct::key key_from_hex(const std::string& h)
{
  if (h.size() != 64)
    throw std::runtime_error("bad key hex: " + h);
  rct::key k;
  for (int i = 0; i < 32; ++i)
    k.bytes[i] = static_cast<unsigned char>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
  return k;
}

inline rct::key random_scalar()
{
  rct::key k;
  crypto_core_ed25519_scalar_random(k.bytes);
  return k;
}

// A random point of the prime-order subgroup.
inline rct::key random_point()
{
  rct::key k;
  crypto_core_ed25519_random(k.bytes);
  return k;
}

inline rct::key random_bytes()
{
  rct::key k;
  randombytes_buf(k.bytes, 32);
  return k;
}

// Runs a script with the Ed25519 and RingCT models importable; returns its stdout lines.
inline std::vector<std::string> run_model(const std::string& script)
{
  char script_path[] = "/tmp/rct_model_XXXXXX";
  const int fd = ::mkstemp(script_path);
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  FILE* f = ::fdopen(fd, "w");
  const std::string prelude = "import sys\n"
                              "sys.path.insert(0, '" + test_paths::source("/src/crypto/tools')\n") +
                              "sys.path.insert(0, '" + test_paths::source("/src/ringct/tools')\n");
  std::fputs(prelude.c_str(), f);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  const std::string cmd = std::string(TAVREL_PYTHON) + " " + script_path;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p)
    throw std::runtime_error("popen failed");
  std::string all;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    all.append(buf, n);
  const int rc = ::pclose(p);
  std::remove(script_path);
  if (rc != 0)
    throw std::runtime_error("model script failed");
  std::vector<std::string> lines;
  std::istringstream ss(all);
  for (std::string l; std::getline(ss, l);)
    lines.push_back(l);
  return lines;
}

} // namespace rct_test
