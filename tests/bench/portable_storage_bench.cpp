// Portable storage: JSON parse and write beside RapidJSON doing the same work on the same
// text, over documents of several shapes of about 1 MiB each, and binary load beside binary
// store of one reply. Before any timing, both JSON sides are checked to read each text into
// equal values and to write texts that read back equal; the binary side is checked to
// round-trip. RapidJSON parses with full precision, as the storage's numbers are correctly
// rounded too. Closes with one ratio line per shape and direction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/rapidjson_headers.h"
#include "orvik/byte_slice.h"
#include "orvik/storages/portable_storage.h"
#include "ratio_reporter_base.h"

namespace
{
using orvik::serialization::portable_storage;

constexpr unsigned rapidjson_flags = rapidjson::kParseFullPrecisionFlag;

struct random_words
{
  std::uint64_t x;
  std::uint64_t next()
  {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
};

std::string hex_text(std::uint64_t seed, std::size_t digits)
{
  static const char hex[] = "0123456789abcdef";
  std::string s(digits, '0');
  random_words r{seed * 0x9e3779b97f4a7c15ull + 1};
  for (auto& c : s)
    c = hex[r.next() & 15];
  return s;
}

// Array building as a reader does it: the first element makes the array, the rest go after it.
void append_section(portable_storage& t, portable_storage::harray& a, portable_storage::hsection& out, const char* name,
                    portable_storage::hsection parent)
{
  if (!a)
    a = t.insert_first_section(name, out, parent);
  else
    t.insert_next_section(a, out);
}

template<typename V>
void append_value(portable_storage& t, portable_storage::harray& a, const char* name, V&& v,
                  portable_storage::hsection parent)
{
  if (!a)
    a = t.insert_first_value(name, std::forward<V>(v), parent);
  else
    t.insert_next_value(a, std::forward<V>(v));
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
    append_section(t, txs, tx, "txs", nullptr);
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

// Amounts and rates: decimals of up to nine digits with up to eight after the point, and
// one in eight a full-precision double.
portable_storage make_decimals()
{
  portable_storage t;
  random_words r{12345};
  portable_storage::harray a = nullptr;
  for (int i = 0; i < 90000; ++i)
  {
    double v;
    if (i % 8 == 7)
      v = double(r.next() >> 11) / double(1ull << 53) * 1000.0;
    else
    {
      static const double scale[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
      v = double(r.next() % 1000000000ull + 1) / scale[r.next() % 8];
    }
    append_value(t, a, "values", v, nullptr);
  }
  return t;
}

// Heights, amounts and indices: unsigned integers from one digit to twenty, and offsets
// below zero.
portable_storage make_integers()
{
  portable_storage t;
  random_words r{777};
  portable_storage::harray u = nullptr, s = nullptr;
  for (int i = 0; i < 80000; ++i)
  {
    const std::uint64_t v = r.next() >> (r.next() % 64);
    append_value(t, u, "amounts", v, nullptr);
  }
  for (int i = 0; i < 20000; ++i)
  {
    const std::int64_t v = -std::int64_t(r.next() >> (1 + r.next() % 63)) - 1;
    append_value(t, s, "offsets", v, nullptr);
  }
  return t;
}

// Outputs as a wallet lists them: many small records of a few short fields.
portable_storage make_small_objects()
{
  portable_storage t;
  random_words r{4242};
  portable_storage::harray a = nullptr;
  portable_storage::hsection o = nullptr;
  for (int i = 0; i < 14000; ++i)
  {
    append_section(t, a, o, "outs", nullptr);
    t.set_value("amount", std::uint64_t(r.next() % 100000000000u), o);
    t.set_value("index", std::uint64_t(i), o);
    t.set_value("spent", bool(r.next() & 1), o);
    t.set_value("unlocked", bool(r.next() & 1), o);
    t.set_value("label", std::string("out ") + std::to_string(i % 97), o);
  }
  t.set_value("status", std::string("OK"), nullptr);
  return t;
}

// Raw blocks and transactions: a few hundred long hex strings.
portable_storage make_long_strings()
{
  portable_storage t;
  portable_storage::harray a = nullptr;
  for (int i = 0; i < 256; ++i)
  {
    std::string blob = hex_text(std::uint64_t(i) + 1, 4096);
    append_value(t, a, "blobs", std::move(blob), nullptr);
  }
  t.set_value("status", std::string("OK"), nullptr);
  return t;
}

// Block headers with their miner transaction: records three and four levels deep.
portable_storage make_nested()
{
  portable_storage t;
  random_words r{99};
  portable_storage::harray blocks = nullptr;
  portable_storage::hsection b = nullptr;
  for (int i = 0; i < 1400; ++i)
  {
    append_section(t, blocks, b, "blocks", nullptr);
    portable_storage::hsection h = t.open_section("header", b, true);
    t.set_value("difficulty", std::uint64_t(r.next() % 1000000000000u), h);
    t.set_value("hash", hex_text(std::uint64_t(i) * 3 + 1, 64), h);
    t.set_value("height", std::uint64_t(1000000 + i), h);
    t.set_value("major_version", std::uint64_t(16), h);
    t.set_value("nonce", std::uint64_t(r.next() % 4294967296u), h);
    t.set_value("orphan", false, h);
    t.set_value("reward", std::uint64_t(r.next() % 1000000000000u), h);
    t.set_value("timestamp", std::uint64_t(1700000000 + 120 * i), h);
    portable_storage::hsection m = t.open_section("miner_tx", b, true);
    t.set_value("unlock_time", std::uint64_t(1000060 + i), m);
    t.set_value("version", std::uint64_t(2), m);
    portable_storage::harray vout = nullptr;
    portable_storage::hsection out = nullptr;
    for (int k = 0; k < 2; ++k)
    {
      append_section(t, vout, out, "vout", m);
      t.set_value("amount", std::uint64_t(0), out);
      portable_storage::hsection target = t.open_section("target", out, true);
      portable_storage::hsection key = t.open_section("tagged_key", target, true);
      t.set_value("key", hex_text(std::uint64_t(i) * 7 + std::uint64_t(k), 64), key);
      t.set_value("view_tag", hex_text(std::uint64_t(i) * 11 + std::uint64_t(k), 2), key);
    }
    portable_storage::harray hashes = nullptr;
    for (int k = 0; k < 3; ++k)
    {
      std::string id = hex_text(std::uint64_t(i) * 13 + std::uint64_t(k), 64);
      append_value(t, hashes, "tx_hashes", std::move(id), b);
    }
  }
  t.set_value("status", std::string("OK"), nullptr);
  return t;
}

struct shape
{
  const char* name;
  portable_storage (*make)();
  std::string text;
};

std::vector<shape>& shapes()
{
  static std::vector<shape> all = [] {
    std::vector<shape> s = {
      {"decimals", make_decimals, {}},
      {"integers", make_integers, {}},
      {"small_objects", make_small_objects, {}},
      {"long_strings", make_long_strings, {}},
      {"nested_records", make_nested, {}},
      {"reply_records", [] { return make_reply(true); }, {}},
    };
    for (shape& one : s)
      if (!one.make().dump_as_json(one.text, 0, false))
        std::abort();
    return s;
  }();
  return all;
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

void fail(const std::string& shape_name, const char* what)
{
  std::fprintf(stderr, "portable storage bench, %s: %s\n", shape_name.c_str(), what);
  std::exit(1);
}

// Same text in, equal values out; each writer's text reads back to the same values.
void check_same_work()
{
  for (const shape& s : shapes())
  {
    const std::string& text = s.text;
    rapidjson::Document ref;
    ref.Parse<rapidjson_flags>(text.data(), text.size());
    if (ref.HasParseError())
      fail(s.name, "RapidJSON refuses the text");
    portable_storage ours;
    if (!ours.load_from_json(text))
      fail(s.name, "the storage refuses the text");
    std::string ours_text;
    if (!ours.dump_as_json(ours_text, 0, false))
      fail(s.name, "the storage cannot write the tree");
    if (ours_text != text)
      fail(s.name, "the storage does not write back the text it read");
    rapidjson::Document again;
    again.Parse<rapidjson_flags>(rapidjson_write(ref).c_str());
    if (again.HasParseError() || again != ref)
      fail(s.name, "RapidJSON's text does not read back to its values");
    rapidjson::Document from_ours;
    from_ours.Parse<rapidjson_flags>(ours_text.c_str());
    if (from_ours.HasParseError() || from_ours != ref)
      fail(s.name, "the two sides read different values");
  }

  const std::string& blob = reply_binary();
  portable_storage loaded;
  if (!loaded.load_from_binary(blob))
    fail("binary", "the storage refuses its own binary");
  orvik::byte_slice stored;
  if (!loaded.store_to_binary(stored) ||
      std::string(reinterpret_cast<const char*>(stored.data()), stored.size()) != blob)
    fail("binary", "load and store do not round-trip");
}

void json_parse_storage(benchmark::State& state, const shape* s)
{
  for (auto _ : state)
  {
    portable_storage t;
    benchmark::DoNotOptimize(t.load_from_json(s->text));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s->text.size()));
}

void json_parse_rapidjson(benchmark::State& state, const shape* s)
{
  for (auto _ : state)
  {
    rapidjson::Document d;
    d.Parse<rapidjson_flags>(s->text.data(), s->text.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s->text.size()));
}

void json_write_storage(benchmark::State& state, const shape* s)
{
  portable_storage t;
  t.load_from_json(s->text);
  for (auto _ : state)
  {
    std::string out;
    t.dump_as_json(out, 0, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s->text.size()));
}

void json_write_rapidjson(benchmark::State& state, const shape* s)
{
  rapidjson::Document d;
  d.Parse<rapidjson_flags>(s->text.data(), s->text.size());
  for (auto _ : state)
  {
    // The caller gets a string, as with the storage's writer.
    std::string out = rapidjson_write(d);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s->text.size()));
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
void register_all()
{
  // Project and anchor side by side, so both see the same load.
  for (const shape& s : shapes())
  {
    const std::string n = s.name;
    benchmark::RegisterBenchmark(("json_parse_storage/" + n).c_str(), json_parse_storage, &s)
      ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("json_parse_rapidjson/" + n).c_str(), json_parse_rapidjson, &s)
      ->Unit(benchmark::kMicrosecond);
  }
  for (const shape& s : shapes())
  {
    const std::string n = s.name;
    benchmark::RegisterBenchmark(("json_write_storage/" + n).c_str(), json_write_storage, &s)
      ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("json_write_rapidjson/" + n).c_str(), json_write_rapidjson, &s)
      ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("binary_load", binary_load)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("binary_store", binary_store)->Unit(benchmark::kMicrosecond);
}

// Keeps each case's processor time per iteration for the closing lines.
class ratio_reporter : public bench_support::ratio_reporter_base
{
public:
  void print_summary() const
  {
    for (const char* op : {"parse", "write"})
      for (const shape& s : shapes())
      {
        const std::string tail = std::string("/") + s.name;
        ratio(std::string("json_") + op + "_storage" + tail, std::string("json_") + op + "_rapidjson" + tail);
      }
    ratio("binary_load", "binary_store");
  }

private:
  void ratio(const std::string& a, const std::string& b) const
  {
    const auto ia = m_us.find(a), ib = m_us.find(b);
    if (ia == m_us.end() || ib == m_us.end() || ib->second <= 0)
      return;
    std::printf("ratio %s / %s: %.2f\n", a.c_str(), b.c_str(), ia->second / ib->second);
  }

  void keep(const Run& r) override { keep_least(m_us, r.benchmark_name(), r.GetAdjustedCPUTime()); }

  times m_us;
};
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  check_same_work();
  register_all();
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
