// Shared helpers of the RPC record suites: outside readers of recorded bytes
// (jq for JSON, a Python reader of the binary form) and a typed-tree builder
// for replies, so that the record bindings under test never write what they
// are then made to read.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvik/byte_slice.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/storages/portable_storage.h"
#include "test_paths.h"

namespace rpc_test
{
using orvik::serialization::portable_storage;
using orvik::serialization::section;

// The entry of a section under key; throws when there is none.
inline const orvik::serialization::storage_entry& entry_at(const section& s, const std::string& key)
{
  const auto it = s.m_entry_map.find(key);
  if (it == s.m_entry_map.end())
    throw std::runtime_error("no entry " + key);
  return it->second;
}

inline std::string temp_file_with(const std::string& bytes)
{
  char path[] = "/tmp/tavrel-rpc-test-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  ::close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Runs a shell command, returns its standard output; throws on a non-zero exit.
inline std::string run(const std::string& cmd)
{
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p)
    throw std::runtime_error("popen failed");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  const int rc = ::pclose(p);
  if (rc != 0)
    throw std::runtime_error("command failed: " + cmd + "\n" + out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// jq's compact answer to `filter` over a JSON text.
inline std::string jq(const std::string& json, const std::string& filter)
{
  const std::string path = temp_file_with(json);
  std::string out;
  try
  {
    out = run("jq -c '" + filter + "' " + path);
  }
  catch (...)
  {
    std::remove(path.c_str());
    throw;
  }
  std::remove(path.c_str());
  return out;
}

// The binary form as JSON with type codes ({"key": [code, value]}), then jq.
inline std::string binary_jq(const std::string& bytes, const std::string& filter)
{
  const std::string path = temp_file_with(bytes);
  std::string dump;
  try
  {
    dump = run(std::string(TAVREL_PYTHON) + " " + test_paths::source("/tests/rpc/storage_tree_dump.py ") + path);
  }
  catch (...)
  {
    std::remove(path.c_str());
    throw;
  }
  std::remove(path.c_str());
  return jq(dump, filter);
}

template<typename T>
std::string json_of(const T& record)
{
  return orvik::serialization::store_t_to_json(record);
}

template<typename T>
std::string binary_of(const T& record)
{
  orvik::byte_slice out;
  if (!orvik::serialization::store_t_to_binary(record, out))
    throw std::runtime_error("store_t_to_binary failed");
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// Reply bodies: the typed tree written to bytes by the tree's own encoders.
inline std::string binary_body(portable_storage& tree)
{
  orvik::byte_slice out;
  if (!tree.store_to_binary(out))
    throw std::runtime_error("store_to_binary failed");
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// Reads a typed tree into a record through its binary body, as a call form does.
template<typename T>
bool read_binary(portable_storage& tree, T& record)
{
  const std::string body = binary_body(tree);
  portable_storage back;
  if (!back.load_from_binary(body))
    return false;
  return record.load(back, nullptr);
}

template<typename T>
bool read_json(const std::string& text, T& record)
{
  return orvik::serialization::load_t_from_json(record, text);
}

inline std::string bytes_of_hex(const std::string& hex)
{
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string le64(std::uint64_t v)
{
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i)
    out[i] = char((v >> (8 * i)) & 0xff);
  return out;
}
} // namespace rpc_test
