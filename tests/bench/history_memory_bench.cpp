// Heap held per incoming transfer once the wallet cache is read: a record of 12,500
// incoming transfers shaped like real ones (two inputs with rings of 16, two tagged
// outputs, a transaction key and an encrypted payment id in the extra), each with its
// payment and its key image and one-time key index entries. The anchor is the bytes the
// cache record takes per transfer; the bytes read are checked to store back the same.
// The heap is malloc's own count of bytes in use; counters are bytes per transfer.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "ratio_reporter_base.h"
#include "wallet/files/wallet_cache_record.h"
#include "zazorededa_basic/tx_extra.h"

namespace
{
constexpr std::size_t transfers = 12500;
constexpr std::size_t ring_size = 16;

template <typename T> void fill(std::mt19937_64& rng, T& v)
{
  unsigned char* p = reinterpret_cast<unsigned char*>(&v);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    p[i] = static_cast<unsigned char>(rng());
}

zazorededa::transaction_prefix incoming_prefix(std::mt19937_64& rng, std::uint64_t chain_outputs)
{
  zazorededa::transaction_prefix tx;
  tx.version = 2;
  for (int i = 0; i < 2; ++i)
  {
    zazorededa::txin_to_key in;
    // Relative offsets: one far back, the rest close together, as decoy selection leaves them.
    in.key_offsets.push_back(rng() % chain_outputs);
    for (std::size_t m = 1; m < ring_size; ++m)
      in.key_offsets.push_back(1 + rng() % 40000);
    fill(rng, in.k_image);
    tx.vin.push_back(std::move(in));
  }
  for (int o = 0; o < 2; ++o)
  {
    zazorededa::txout_to_tagged_key out;
    fill(rng, out.key);
    fill(rng, out.view_tag);
    tx.vout.push_back({0, out});
  }
  crypto::public_key tx_key;
  fill(rng, tx_key);
  zazorededa::add_tx_pub_key_to_extra(tx, tx_key);
  crypto::hash8 payment_id;
  fill(rng, payment_id);
  zazorededa::blobdata nonce;
  zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(nonce, payment_id);
  zazorededa::add_extra_nonce_to_tx_extra(tx.extra, nonce);
  return tx;
}

std::string& transfer_bytes()
{
  static std::string bytes;
  return bytes;
}

// The cache record of a wallet that received `transfers` payments, one output each.
const std::string& cache_bytes()
{
  static const std::string bytes = [] {
    std::mt19937_64 rng(20261219);
    tools::wallet_cache_record r;
    for (std::size_t i = 0; i < transfers; ++i)
    {
      tools::transfer_details td;
      td.m_block_height = 3000000 + i * 4;
      td.m_tx = incoming_prefix(rng, 100000000);
      fill(rng, td.m_txid);
      td.m_internal_output_index = rng() % 2;
      td.m_global_output_index = 100000000 + i * 50;
      fill(rng, td.m_key_image);
      fill(rng, td.m_mask);
      td.m_amount = 1000000 + rng() % 1000000000000ULL;
      td.m_rct = true;
      td.m_key_image_known = true;
      td.m_subaddr_index = {0, static_cast<std::uint32_t>(rng() % 8)};
      r.m_key_images.emplace(td.m_key_image, i);
      r.m_pub_keys.emplace(td.get_public_key(), i);

      tools::payment_details pd;
      pd.m_tx_hash = td.m_txid;
      pd.m_amount = td.m_amount;
      pd.m_amounts = {td.m_amount};
      pd.m_block_height = td.m_block_height;
      pd.m_timestamp = 1700000000 + i * 480;
      pd.m_subaddr_index = td.m_subaddr_index;
      crypto::hash payment_id{};
      std::memcpy(&payment_id, &td.m_txid, 8);
      r.m_payments.emplace(payment_id, pd);
      r.m_transfers.push_back(std::move(td));
    }
    std::string out;
    if (!serialization::dump_binary(r.m_transfers, transfer_bytes()) || !tools::dump_wallet_cache(r, out))
      throw std::runtime_error("the cache record does not write");
    return out;
  }();
  return bytes;
}

std::size_t heap_in_use()
{
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

double per_transfer(std::size_t before, std::size_t after)
{
  return after > before ? static_cast<double>(after - before) / transfers : 0.0;
}

// The anchor: the bytes the record takes in the cache per transfer.
void bm_anchor_cache_bytes(benchmark::State& state)
{
  const std::string& bytes = cache_bytes();
  for (auto _ : state)
    benchmark::DoNotOptimize(bytes.size());
  state.counters["bytes_per_transfer"] = static_cast<double>(bytes.size()) / transfers;
}
BENCHMARK(bm_anchor_cache_bytes)->Iterations(1);

// The record read back: its heap per transfer, and the share of each container.
void bm_cache_heap(benchmark::State& state)
{
  const std::string& bytes = cache_bytes();
  double total = 0, records = 0, prefixes = 0, payments = 0, indexes = 0;
  for (auto _ : state)
  {
    malloc_trim(0);
    const std::size_t start = heap_in_use();
    auto r = std::make_unique<tools::wallet_cache_record>();
    if (!tools::parse_wallet_cache(bytes, *r))
    {
      state.SkipWithError("the cache record does not read");
      return;
    }
    const std::size_t loaded = heap_in_use();
    std::string again;
    // The hash tables store in their own order; the owned outputs store as they read.
    std::string transfers_again;
    if (!tools::dump_wallet_cache(*r, again) || again.size() != bytes.size() ||
        !serialization::dump_binary(r->m_transfers, transfers_again) || transfers_again != transfer_bytes())
    {
      state.SkipWithError("the record read does not store back to the same bytes");
      return;
    }
    again = std::string();
    total = per_transfer(start, loaded);
    // Where it goes: each part freed in turn.
    std::size_t at = heap_in_use();
    decltype(r->m_payments)().swap(r->m_payments);
    payments = per_transfer(heap_in_use(), at);
    at = heap_in_use();
    decltype(r->m_key_images)().swap(r->m_key_images);
    decltype(r->m_pub_keys)().swap(r->m_pub_keys);
    indexes = per_transfer(heap_in_use(), at);
    at = heap_in_use();
    for (tools::transfer_details& td : r->m_transfers)
      auto gone = std::move(td.m_tx);
    prefixes = per_transfer(heap_in_use(), at);
    at = heap_in_use();
    tools::owned_output_list().swap(r->m_transfers);
    records = per_transfer(heap_in_use(), at);
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes_per_transfer"] = total;
  state.counters["payments"] = payments;
  state.counters["key_indexes"] = indexes;
  state.counters["prefixes"] = prefixes;
  state.counters["records"] = records;
  state.counters["record_size"] = sizeof(tools::transfer_details);
}
BENCHMARK(bm_cache_heap)->Iterations(1);

// The closing ratio line: heap per transfer over cache bytes per transfer.
class memory_ratios : public bench_support::ratio_reporter_base
{
public:
  void print() const
  {
    const auto anchor = m_bytes.find("bm_anchor_cache_bytes");
    const auto heap = m_bytes.find("bm_cache_heap");
    if (anchor == m_bytes.end() || heap == m_bytes.end() || anchor->second <= 0)
      return;
    std::printf("heap bytes per transfer: %.0f, cache bytes per transfer: %.0f\n", heap->second, anchor->second);
    std::printf("memory ratio bm_cache_heap / bm_anchor_cache_bytes: %.2f\n", heap->second / anchor->second);
  }

private:
  void keep(const Run& r) override
  {
    std::string name = r.benchmark_name();
    name = name.substr(0, name.find('/'));
    const auto it = r.counters.find("bytes_per_transfer");
    if (it != r.counters.end())
      keep_least(m_bytes, name, it->second);
  }

  times m_bytes;
};
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  try
  {
    cache_bytes();
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "no cache record: %s\n", e.what());
    return 1;
  }
  memory_ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print();
  benchmark::Shutdown();
  return 0;
}
