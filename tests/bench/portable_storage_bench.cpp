// Portable storage on a 1 MiB reply: JSON parse and write beside RapidJSON doing the same
// work on the same text, and binary load beside binary store of the same tree.
// Before any timing, both JSON sides are checked to read the same text into equal values
// and to write texts that read back equal; the binary side is checked to round-trip.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/rapidjson_headers.h"
#include "orvik/byte_slice.h"
#include "orvik/storages/portable_storage.h"

namespace
{
using orvik::serialization::portable_storage;

std::string hex_text(std::uint64_t seed, std::size_t digits)
{
  static const char hex[] = "0123456789abcdef";
  std::string s(digits, '0');
  std::uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  for (auto& c : s)
  {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = hex[x & 15];
  }
  return s;
}

// A transaction listing as a node would send it: hex blobs and ids, heights, flags,
// output indices and a short note with escapes; about 1 MiB of JSON.
portable_storage make_reply(bool hex_blobs)
{
  portable_storage t;
  t.set_value("credits", std::uint64_t(0), nullptr);
  portable_storage::hsection tx = nullptr;
  portable_storage::harray txs = nullptr;
  for (int i = 0; i < 1100; ++i)
  {
    if (i == 0)
      txs = t.insert_first_section("txs", tx, nullptr);
    else
      t.insert_next_section(txs, tx);
    std::string blob = hex_text(std::uint64_t(i), 700);
    if (!hex_blobs)
      for (std::size_t k = 0; k < blob.size(); ++k)
        blob[k] = char(blob[k] * 31 + k);
    t.set_value("as_hex", std::move(blob), tx);
    t.set_value("block_height", std::uint64_t(1200000 + i), tx);
    t.set_value("block_timestamp", std::uint64_t(1700000000 + 120 * i), tx);
    t.set_value("confirmations", std::uint64_t(10 + i % 7), tx);
    t.set_value("double_spend_seen", bool(i % 13 == 0), tx);
    t.set_value("in_pool", false, tx);
    t.set_value("note", std::string("line \"") + std::to_string(i) + "\"\n\tend", tx);
    auto idx = t.insert_first_value("output_indices", std::uint64_t(9000000 + 3 * i), tx);
    t.insert_next_value(idx, std::uint64_t(9000001 + 3 * i));
    t.insert_next_value(idx, std::uint64_t(9000002 + 3 * i));
    t.set_value("tx_hash", hex_text(std::uint64_t(i) + 77777, 64), tx);
    t.set_value("unlock_delta", std::int64_t(-i), tx);
  }
  t.set_value("status", std::string("OK"), nullptr);
  t.set_value("top_hash", hex_text(5, 64), nullptr);
  t.set_value("untrusted", false, nullptr);
  return t;
}

const std::string& reply_json()
{
  static const std::string text = [] {
    portable_storage t = make_reply(true);
    std::string out;
    if (!t.dump_as_json(out, 0, false))
      std::abort();
    return out;
  }();
  return text;
}

const std::string& reply_binary()
{
  static const std::string blob = [] {
    portable_storage t = make_reply(false);
    orvik::byte_slice out;
    if (!t.store_to_binary(out))
      std::abort();
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
  }();
  return blob;
}

std::string rapidjson_write(const rapidjson::Document& d)
{
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  d.Accept(w);
  return std::string(sb.GetString(), sb.GetSize());
}

void fail(const char* what)
{
  std::fprintf(stderr, "portable storage bench: %s\n", what);
  std::exit(1);
}

// Same text in, equal values out; each writer's text reads back to the same values.
void check_same_work()
{
  const std::string& text = reply_json();
  rapidjson::Document ref;
  ref.Parse(text.data(), text.size());
  if (ref.HasParseError())
    fail("RapidJSON refuses the reply");
  portable_storage ours;
  if (!ours.load_from_json(text))
    fail("the storage refuses the reply");
  std::string ours_text;
  if (!ours.dump_as_json(ours_text, 0, false))
    fail("the storage cannot write the reply");
  if (ours_text != text)
    fail("the storage does not write back the text it read");
  rapidjson::Document again;
  again.Parse(rapidjson_write(ref).c_str());
  if (again.HasParseError() || again != ref)
    fail("RapidJSON's text does not read back to its values");
  rapidjson::Document from_ours;
  from_ours.Parse(ours_text.c_str());
  if (from_ours.HasParseError() || from_ours != ref)
    fail("the two sides read different values");

  const std::string& blob = reply_binary();
  portable_storage loaded;
  if (!loaded.load_from_binary(blob))
    fail("the storage refuses its own binary");
  orvik::byte_slice stored;
  if (!loaded.store_to_binary(stored) ||
      std::string(reinterpret_cast<const char*>(stored.data()), stored.size()) != blob)
    fail("binary load and store do not round-trip");
}

const bool checked = (check_same_work(), true);

void json_parse_storage(benchmark::State& state)
{
  const std::string& text = reply_json();
  for (auto _ : state)
  {
    portable_storage t;
    benchmark::DoNotOptimize(t.load_from_json(text));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void json_parse_rapidjson(benchmark::State& state)
{
  const std::string& text = reply_json();
  for (auto _ : state)
  {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void json_write_storage(benchmark::State& state)
{
  const std::string& text = reply_json();
  portable_storage t;
  t.load_from_json(text);
  for (auto _ : state)
  {
    std::string out;
    t.dump_as_json(out, 0, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void json_write_rapidjson(benchmark::State& state)
{
  const std::string& text = reply_json();
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  for (auto _ : state)
  {
    // The caller gets a string, as with the storage's writer.
    std::string out = rapidjson_write(d);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void binary_load(benchmark::State& state)
{
  const std::string& blob = reply_binary();
  for (auto _ : state)
  {
    portable_storage t;
    benchmark::DoNotOptimize(t.load_from_binary(blob));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(blob.size()));
}

void binary_store(benchmark::State& state)
{
  const std::string& blob = reply_binary();
  portable_storage t;
  t.load_from_binary(blob);
  for (auto _ : state)
  {
    orvik::byte_slice out;
    t.store_to_binary(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(blob.size()));
}
} // namespace

BENCHMARK(json_parse_storage)->Unit(benchmark::kMicrosecond);
BENCHMARK(json_parse_rapidjson)->Unit(benchmark::kMicrosecond);
BENCHMARK(json_write_storage)->Unit(benchmark::kMicrosecond);
BENCHMARK(json_write_rapidjson)->Unit(benchmark::kMicrosecond);
BENCHMARK(binary_load)->Unit(benchmark::kMicrosecond);
BENCHMARK(binary_store)->Unit(benchmark::kMicrosecond);
