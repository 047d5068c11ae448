// Helpers for the crypto suites: hex conversion and running independent oracles
// (Debian's /usr/bin/python3 with Cryptodome, python integers) as child processes.
#pragma once

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include "test_paths.h"

namespace crypto_test {

inline std::string to_hex(const void* data, std::size_t n)
{
  static const char digits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

template <typename T>
std::string hex_of(const T& v)
{
  return to_hex(&v, sizeof(v));
}

inline std::vector<unsigned char> from_hex(const std::string& hex)
{
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

template <typename T>
T pod_from_hex(const std::string& hex)
{
  T v;
  const auto bytes = from_hex(hex);
  if (bytes.size() != sizeof(T))
    throw std::runtime_error("bad hex length: " + hex);
  std::memcpy(&v, bytes.data(), sizeof(T));
  return v;
}

// Runs a python script (with the model of tools/ on its path) and returns its stdout lines.
inline std::vector<std::string> run_python(const std::string& script, const std::string& input = "")
{
  char script_path[] = "/tmp/crypto_oracle_XXXXXX";
  const int fd = mkstemp(script_path);
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  FILE* f = fdopen(fd, "w");
  std::fputs(("import sys\nsys.path.insert(0, '" + test_paths::source("/src/crypto/tools')\n")).c_str(), f);
  std::fputs(script.c_str(), f);
  std::fclose(f);

  char input_path[] = "/tmp/crypto_oracle_in_XXXXXX";
  const int ifd = mkstemp(input_path);
  FILE* in = fdopen(ifd, "w");
  std::fputs(input.c_str(), in);
  std::fclose(in);

  const std::string cmd = std::string(TAVREL_PYTHON) + " " + script_path + " < " + input_path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p)
    throw std::runtime_error("popen failed");
  std::vector<std::string> lines;
  std::string cur;
  char buf[4096];
  std::size_t n;
  std::string all;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    all.append(buf, n);
  const int rc = pclose(p);
  std::remove(script_path);
  std::remove(input_path);
  if (rc != 0)
    throw std::runtime_error("oracle failed: " + cmd);
  std::istringstream ss(all);
  while (std::getline(ss, cur))
    lines.push_back(cur);
  return lines;
}

} // namespace crypto_test
