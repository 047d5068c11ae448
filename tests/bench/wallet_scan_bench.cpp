// Scanning 10,000 blocks of a test chain (1 output in 50 the wallet's) through the
// refresh's batch step, fast path on (with and without the batch derivation) and off,
// beside a scanner written on libsodium that does the same per-output work: the
// derivation (variable-base multiplication and three doublings), the view tag, the
// derived spend key (hash to scalar, fixed-base multiplication, subtraction), the lookup
// in the same subaddress table and the amount decode of a match. Before anything is
// timed, both sides are checked to give the same derivations, view tags, keys, matches
// and amounts.
//
// A second chain of 2,000 blocks, a fifth of whose outputs are the wallet's, is scanned
// by its owner and by a wallet that owns none of it: what an owned output costs against a
// foreign one.
//
// The chains are built once into the build folder (wallet_scan_chain.bin,
// wallet_scan_quarter_chain.bin) and read back on later runs. TAVREL_BENCH_CONCURRENCY sets the compute pool's size (default 1, so the
// ratio to the one-threaded anchor compares equal hardware).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../wallet/support/test_view.h"
#include "common/system.h"
#include "common/threadpool.h"
#include "crypto/crypto.h"
#include "crypto/fast_scan.h"
#include "crypto/hash.h"
#include "manual_chain_clock.h"
#include "net/http.h"
#include "test_chain_builder.h"
#include "ratio_reporter_base.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "test_paths.h"

namespace
{
constexpr std::size_t batch_blocks = 1000;     // blocks per download batch, as the refresh asks them
constexpr std::uint64_t wallet_seed = 701, other_seed = 702, stranger_seed = 703;

// The chains the bench scans, each built once into the build folder.
struct chain_plan
{
  const char* file;
  const char* magic;
  std::uint64_t blocks;  // above the genesis
  // false: the wallet mines every hundredth block and gets one output every hundred blocks;
  // true: from block 100 on (when the chain has enough ring members), every block pays the
  // wallet one output of a transfer (about one output in five is the wallet's).
  bool quarter_owned;
};
const chain_plan sparse_plan{"wallet_scan_chain.bin", "wallet scan bench chain v1\n", 10000, false};
const chain_plan quarter_plan{"wallet_scan_quarter_chain.bin", "wallet scan bench quarter-owned chain v1\n", 2000,
                              true};

// One output as the anchor sees it.
struct anchor_output
{
  crypto::public_key key;
  std::optional<crypto::view_tag> tag;
  std::uint64_t clear_amount = 0;
  bool encrypted_amount = false;
  unsigned char masked_amount[8] = {};
};

struct anchor_tx
{
  crypto::hash id;
  crypto::public_key pub;
  std::vector<crypto::public_key> additional;
  std::vector<anchor_output> outputs;
};

struct bench_chain
{
  std::vector<zazorededa::block_complete_entry> entries;
  std::vector<tools::vivero2::parsed_block> parsed;
  std::vector<anchor_tx> txs;
  std::size_t outputs = 0;
  std::size_t owned_outputs = 0;
  std::uint64_t owned_amount = 0;
};

// ---- the chain file: a magic line, then counts and length-prefixed blobs

void put_u64(std::ofstream& f, std::uint64_t v) { f.write(reinterpret_cast<const char*>(&v), sizeof v); }
void put_str(std::ofstream& f, const std::string& s)
{
  put_u64(f, s.size());
  f.write(s.data(), std::streamsize(s.size()));
}
bool get_u64(std::ifstream& f, std::uint64_t& v) { return bool(f.read(reinterpret_cast<char*>(&v), sizeof v)); }
bool get_str(std::ifstream& f, std::string& s)
{
  std::uint64_t n = 0;
  if (!get_u64(f, n) || n > (64u << 20))
    return false;
  s.resize(n);
  return bool(f.read(s.data(), std::streamsize(n)));
}

struct stored_block
{
  std::string blob;
  std::vector<std::string> txs;
};

// Builds the chain with real coinbases and signed transactions as the plan says. Returns
// the blocks, the owned count and the owned amount.
void build_chain(const chain_plan& plan, std::vector<stored_block>& blocks, std::uint64_t& owned_count,
                 std::uint64_t& owned_amount)
{
  auto clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{clock, 91};
  const std::size_t me = chain.txs().add_account(test_chain::test_account::from_seed(wallet_seed));
  const std::size_t them = chain.txs().add_account(test_chain::test_account::from_seed(other_seed));
  chain.genesis();
  for (std::uint64_t h = 1; h <= plan.blocks; ++h)
  {
    test_chain::block_contents contents;
    if (plan.quarter_owned && h >= 100)
    {
      // A transfer to the wallet and one back to the payer, with change.
      const auto coins = chain.txs().spendable(them, chain.txs().chain_height(), test_chain::tx_builder::kind::ringct);
      if (coins.empty())
        throw std::runtime_error("no coin to spend at height " + std::to_string(h));
      // The largest coin: the payer's own outputs shrink with every round.
      const auto coin = *std::max_element(coins.begin(), coins.end(),
                                          [](const auto* a, const auto* b) { return a->amount < b->amount; });
      const std::uint64_t fee = coin->amount / 100;
      const std::uint64_t paid = coin->amount / 4;
      contents.real_txs.push_back(chain.txs().build_rct(
        {coin}, {{chain.txs().account(me).address(), paid}, {chain.txs().account(them).address(), paid}}, fee));
    }
    else if (!plan.quarter_owned && h % 100 == 0)
    {
      const auto coins = chain.txs().spendable(them, chain.txs().chain_height(), test_chain::tx_builder::kind::ringct);
      if (coins.empty())
        throw std::runtime_error("no coin to spend at height " + std::to_string(h));
      const std::uint64_t fee = coins[0]->amount / 100;
      const std::uint64_t paid = coins[0]->amount / 3 + h;
      contents.real_txs.push_back(chain.txs().build_rct({coins[0]}, {{chain.txs().account(me).address(), paid}}, fee));
    }
    chain.set_miner(!plan.quarter_owned && h % 100 == 50 ? me : them);
    clock->advance_us(120000000);
    chain.next(contents);
  }
  owned_count = 0;
  owned_amount = 0;
  for (const auto& o : chain.txs().owned())
    if (o.account == me)
    {
      ++owned_count;
      owned_amount += o.amount;
    }
  for (const auto& b : chain.chain())
  {
    stored_block s;
    s.blob = b.blob;
    for (const auto& t : b.txs)
      s.txs.push_back(t.second);
    blocks.push_back(std::move(s));
  }
}

void write_chain(const chain_plan& plan, const std::string& path, const std::vector<stored_block>& blocks,
                 std::uint64_t owned_count, std::uint64_t owned_amount)
{
  const std::string tmp = path + ".new";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(plan.magic, std::streamsize(std::strlen(plan.magic)));
    put_u64(f, owned_count);
    put_u64(f, owned_amount);
    put_u64(f, blocks.size());
    for (const auto& b : blocks)
    {
      put_str(f, b.blob);
      put_u64(f, b.txs.size());
      for (const auto& t : b.txs)
        put_str(f, t);
    }
    if (!f.flush())
      throw std::runtime_error("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot rename " + tmp);
}

bool read_chain(const chain_plan& plan, const std::string& path, std::vector<stored_block>& blocks,
                std::uint64_t& owned_count, std::uint64_t& owned_amount)
{
  std::ifstream f(path, std::ios::binary);
  if (!f)
    return false;
  std::string magic(std::strlen(plan.magic), '\0');
  if (!f.read(magic.data(), std::streamsize(magic.size())) || magic != plan.magic)
    return false;
  std::uint64_t n = 0;
  if (!get_u64(f, owned_count) || !get_u64(f, owned_amount) || !get_u64(f, n) || n != plan.blocks + 1)
    return false;
  blocks.resize(n);
  for (auto& b : blocks)
  {
    std::uint64_t ntx = 0;
    if (!get_str(f, b.blob) || !get_u64(f, ntx) || ntx > 1000)
      return false;
    b.txs.resize(ntx);
    for (auto& t : b.txs)
      if (!get_str(f, t))
        return false;
  }
  return true;
}

anchor_tx anchor_view(const zazorededa::transaction& tx, const crypto::hash& id)
{
  anchor_tx a;
  a.id = id;
  a.pub = zazorededa::get_tx_pub_key_from_extra(tx);
  a.additional = zazorededa::get_additional_tx_pub_keys_from_extra(tx);
  const bool encrypted = tx.version >= 2 && tx.rct_signatures.type == rct::rct_type::bulletproof_plus;
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    anchor_output o;
    if (!zazorededa::get_output_public_key(tx.vout[i], o.key))
      throw std::runtime_error("output without a key");
    o.tag = zazorededa::get_output_view_tag(tx.vout[i]);
    o.clear_amount = tx.vout[i].amount;
    o.encrypted_amount = encrypted;
    if (encrypted)
      std::memcpy(o.masked_amount, tx.rct_signatures.ecdhInfo.at(i).amount.bytes, 8);
    a.outputs.push_back(o);
  }
  return a;
}

// Turns the stored blocks into what a download hands the batch step, with the global
// output indices a store would give (per amount class, 0 for RingCT outputs).
bench_chain load_chain(const chain_plan& plan)
{
  const std::string path = test_paths::binary_dir() + "/" + plan.file;
  std::vector<stored_block> blocks;
  std::uint64_t owned_count = 0, owned_amount = 0;
  if (!read_chain(plan, path, blocks, owned_count, owned_amount))
  {
    blocks.clear();
    std::fprintf(stderr, "building the test chain into %s\n", path.c_str());
    build_chain(plan, blocks, owned_count, owned_amount);
    write_chain(plan, path, blocks, owned_count, owned_amount);
  }
  bench_chain c;
  c.owned_outputs = owned_count;
  c.owned_amount = owned_amount;
  std::map<std::uint64_t, std::uint64_t> next_index;
  for (const auto& s : blocks)
  {
    zazorededa::block_complete_entry e;
    e.block = s.blob;
    tools::vivero2::parsed_block p;
    if (!zazorededa::parse_and_validate_block_from_blob(s.blob, p.block, &p.hash))
      throw std::runtime_error("stored block does not parse");
    auto indices_of = [&next_index](const zazorededa::transaction& tx) {
      zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::tx_output_indices list;
      for (const auto& out : tx.vout)
        list.indices.push_back(next_index[tx.version >= 2 ? 0 : out.amount]++);
      return list;
    };
    p.o_indices.indices.push_back(indices_of(p.block.miner_tx));
    c.txs.push_back(anchor_view(p.block.miner_tx, zazorededa::get_transaction_hash(p.block.miner_tx)));
    for (std::size_t j = 0; j < s.txs.size(); ++j)
    {
      e.txs.emplace_back(s.txs[j], crypto::hash{});
      zazorededa::transaction tx;
      if (!zazorededa::parse_and_validate_tx_base_from_blob(s.txs[j], tx))
        throw std::runtime_error("stored transaction does not parse");
      p.o_indices.indices.push_back(indices_of(tx));
      c.txs.push_back(anchor_view(tx, p.block.tx_hashes.at(j)));
      p.txes.push_back(std::move(tx));
    }
    c.entries.push_back(std::move(e));
    c.parsed.push_back(std::move(p));
  }
  for (const auto& t : c.txs)
    c.outputs += t.outputs.size();
  return c;
}

const bench_chain& chain()
{
  static const bench_chain c = load_chain(sparse_plan);
  return c;
}

const bench_chain& quarter_chain()
{
  static const bench_chain c = load_chain(quarter_plan);
  return c;
}

const zazorededa::account_keys& wallet_keys()
{
  static const zazorededa::account_keys k = test_chain::test_account::from_seed(wallet_seed).keys;
  return k;
}

// ---- our side: a fresh engine on the wallet's keys, the chain in download batches

const zazorededa::account_keys& stranger_keys()
{
  static const zazorededa::account_keys k = test_chain::test_account::from_seed(stranger_seed).keys;
  return k;
}

std::unique_ptr<tools::vivero2> fresh_wallet(const bench_chain& c = chain(),
                                             const zazorededa::account_keys& keys = wallet_keys())
{
  auto w = std::make_unique<tools::vivero2>(zazorededa::TESTNET, 1, true, std::make_unique<net::http::client_factory>());
  tools::vivero2::test_view::create_on_genesis(*w, keys, c.parsed.front().hash);
  return w;
}

// Each batch starts at the last block the wallet holds, as the daemon's answers do.
void scan_chain(tools::vivero2& w, const bench_chain& c = chain())
{
  for (std::size_t start = 0; start + 1 < c.parsed.size(); start += batch_blocks - 1)
  {
    const std::size_t end = std::min(start + batch_blocks, c.parsed.size());
    const std::vector<zazorededa::block_complete_entry> entries(c.entries.begin() + start, c.entries.begin() + end);
    const std::vector<tools::vivero2::parsed_block> parsed(c.parsed.begin() + start, c.parsed.begin() + end);
    std::uint64_t added = 0;
    tools::vivero2::test_view::process_parsed_blocks(w, start, entries, parsed, added);
  }
}

// ---- the anchor: libsodium for the curve, a plain byte layout for the hashes

enum class hash_kind { keccak, sha3 };

struct scan_hasher
{
  explicit scan_hasher(hash_kind k) : kind(k)
  {
    if (kind == hash_kind::sha3)
    {
      md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
      ctx = EVP_MD_CTX_new();
      if (!md || !ctx)
        throw std::runtime_error("no SHA3-256");
    }
  }
  ~scan_hasher()
  {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
  scan_hasher(const scan_hasher&) = delete;
  scan_hasher& operator=(const scan_hasher&) = delete;

  void operator()(const unsigned char* data, std::size_t len, unsigned char out[32]) const
  {
    if (kind == hash_kind::keccak)
    {
      crypto::cn_fast_hash(data, len, *reinterpret_cast<crypto::hash*>(out));
      return;
    }
    unsigned int n = 0;
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data, len);
    EVP_DigestFinal_ex(ctx, out, &n);
  }

  hash_kind kind;
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
};

std::size_t put_varint(unsigned char* out, std::size_t v)
{
  std::size_t n = 0;
  for (; v >= 0x80; v >>= 7)
    out[n++] = static_cast<unsigned char>((v & 0x7f) | 0x80);
  out[n++] = static_cast<unsigned char>(v);
  return n;
}

// What the anchor found for one output; filled only when recording for the check.
struct anchor_record
{
  bool have_derivation = false;  // libsodium refuses points outside the prime-order group
  unsigned char derivation[32];
  unsigned char tag;
  unsigned char derived_key[32];  // only when the view tag passed (or the output has none)
  bool derived = false;
  bool matched = false;
  std::uint64_t amount = 0;
};

struct anchor_result
{
  std::size_t matches = 0;
  std::uint64_t amount = 0;
  std::vector<anchor_record> records;  // per output in chain order, when asked for
};

bool derive(const unsigned char view_sec[32], const crypto::public_key& pub, unsigned char d[32])
{
  if (crypto_scalarmult_ed25519_noclamp(d, view_sec, reinterpret_cast<const unsigned char*>(&pub)) != 0)
    return false;
  for (int k = 0; k < 3; ++k)
    if (crypto_core_ed25519_add(d, d, d) != 0)
      return false;
  return true;
}

anchor_result anchor_scan(const std::vector<anchor_tx>& txs, const zazorededa::subaddress_table& table,
                          const scan_hasher& hash, bool record)
{
  const unsigned char* view_sec = reinterpret_cast<const unsigned char*>(&wallet_keys().m_view_secret_key);
  anchor_result res;
  unsigned char d[32], buf[8 + 32 + 10], h[32], wide[64] = {}, s_g[32], key[32];
  for (const anchor_tx& tx : txs)
  {
    unsigned char primary[32];
    const bool have_primary = derive(view_sec, tx.pub, primary);
    for (std::size_t i = 0; i < tx.outputs.size(); ++i)
    {
      const anchor_output& o = tx.outputs[i];
      anchor_record rec{};
      // One derivation per output key: the primary, else the output's additional key.
      bool ok = have_primary;
      if (ok)
        std::memcpy(d, primary, 32);
      if (!tx.additional.empty() && i < tx.additional.size())
      {
        unsigned char extra[32];
        if (derive(view_sec, tx.additional[i], extra) && !ok)
        {
          std::memcpy(d, extra, 32);
          ok = true;
        }
      }
      if (!ok)
      {
        if (record)
          res.records.push_back(rec);
        continue;
      }
      rec.have_derivation = true;
      std::memcpy(buf + 8, d, 32);
      const std::size_t tail = put_varint(buf + 40, i);
      if (record)
        std::memcpy(rec.derivation, d, 32);
      bool tag_passes = true;
      if (o.tag || record)
      {
        std::memcpy(buf, "view_tag", 8);
        hash(buf, 40 + tail, h);
        rec.tag = h[0];
        tag_passes = !o.tag || static_cast<unsigned char>(o.tag->data) == h[0];
      }
      if (tag_passes)
      {
        hash(buf + 8, 32 + tail, h);
        std::memcpy(wide, h, 32);
        crypto_core_ed25519_scalar_reduce(h, wide);
        if (crypto_scalarmult_ed25519_base_noclamp(s_g, h) == 0 &&
            crypto_core_ed25519_sub(key, reinterpret_cast<const unsigned char*>(&o.key), s_g) == 0)
        {
          rec.derived = true;
          if (record)
            std::memcpy(rec.derived_key, key, 32);
          const auto found = table.find(*reinterpret_cast<const crypto::public_key*>(key));
          if (found != table.end())
          {
            std::uint64_t amount = o.clear_amount;
            if (o.encrypted_amount)
            {
              unsigned char amount_in[6 + 32], mask[32];
              std::memcpy(amount_in, "amount", 6);
              std::memcpy(amount_in + 6, h, 32);
              hash(amount_in, sizeof amount_in, mask);
              unsigned char plain[8];
              for (int k = 0; k < 8; ++k)
                plain[k] = o.masked_amount[k] ^ mask[k];
              std::memcpy(&amount, plain, 8);  // little-endian, as the amounts are stored
            }
            rec.matched = true;
            rec.amount = amount;
            ++res.matches;
            res.amount += amount;
          }
        }
      }
      if (record)
        res.records.push_back(rec);
    }
  }
  return res;
}

zazorededa::subaddress_table table_of(const tools::vivero2& w)
{
  const auto& t = w.subaddress_table();
  return zazorededa::subaddress_table(t.begin(), t.end());
}

// ---- the check before timing

bool check_both_sides()
{
  const auto& c = chain();
  auto w = fresh_wallet();
  scan_chain(*w);
  const auto& transfers = tools::vivero2::test_view::transfers(*w);
  std::set<std::pair<crypto::hash, std::size_t>> ours;
  std::uint64_t our_amount = 0;
  for (const auto& t : transfers)
  {
    ours.emplace(t.m_txid, t.m_internal_output_index);
    our_amount += t.m_amount;
  }
  bool good = true;
  auto fail = [&good](const std::string& what) {
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    good = false;
  };
  if (transfers.size() != c.owned_outputs || our_amount != c.owned_amount)
    fail("the engine found " + std::to_string(transfers.size()) + " outputs worth " + std::to_string(our_amount) +
         ", the chain paid " + std::to_string(c.owned_outputs) + " worth " + std::to_string(c.owned_amount));

  const auto table = table_of(*w);
  const scan_hasher keccak(hash_kind::keccak);
  const anchor_result res = anchor_scan(c.txs, table, keccak, true);
  std::set<std::pair<crypto::hash, std::size_t>> theirs;
  std::size_t k = 0, derived_compared = 0, refused = 0;
  for (const anchor_tx& tx : c.txs)
  {
    // The project's own operations on the same output, with the fast path off.
    crypto::key_derivation d;
    const bool have = crypto::generate_key_derivation(tx.pub, wallet_keys().m_view_secret_key, d);
    for (std::size_t i = 0; i < tx.outputs.size() && good; ++i, ++k)
    {
      if (!have || !tx.additional.empty())
        continue;  // every output of this chain has the primary key
      const anchor_record& r = res.records.at(k);
      if (!r.have_derivation)
      {
        ++refused;
        continue;
      }
      if (std::memcmp(r.derivation, &d, 32) != 0)
        fail("derivation of output " + std::to_string(k));
      crypto::view_tag tag;
      crypto::derive_view_tag(d, i, tag);
      if (r.tag != static_cast<unsigned char>(tag.data))
        fail("view tag of output " + std::to_string(k));
      if (r.derived)
      {
        crypto::public_key key;
        if (!crypto::derive_subaddress_public_key(tx.outputs[i].key, d, i, key) || std::memcmp(r.derived_key, &key, 32) != 0)
          fail("derived key of output " + std::to_string(k));
        ++derived_compared;
      }
      if (r.matched)
        theirs.emplace(tx.id, i);
    }
  }
  if (k != res.records.size())
    fail("record count");
  if (theirs != ours || res.amount != our_amount)
    fail("matches: anchor " + std::to_string(theirs.size()) + " worth " + std::to_string(res.amount) + ", engine " +
         std::to_string(ours.size()) + " worth " + std::to_string(our_amount));

  // The SHA3 row agrees on the curve values (its hashes are another function).
  const scan_hasher sha3(hash_kind::sha3);
  const anchor_result other = anchor_scan(c.txs, table, sha3, true);
  if (other.records.size() != res.records.size())
    fail("SHA3 row record count");
  for (std::size_t j = 0; j < other.records.size() && good; ++j)
    if (other.records[j].have_derivation != res.records[j].have_derivation ||
        std::memcmp(other.records[j].derivation, res.records[j].derivation, 32) != 0)
      fail("SHA3 row derivation of output " + std::to_string(j));

  // The quarter-owned chain: the owner finds every output paid to it, a stranger none.
  {
    const auto& q = quarter_chain();
    auto owner = fresh_wallet(q);
    scan_chain(*owner, q);
    std::uint64_t amount = 0;
    for (const auto& t : tools::vivero2::test_view::transfers(*owner))
      amount += t.m_amount;
    if (tools::vivero2::test_view::transfers(*owner).size() != q.owned_outputs || amount != q.owned_amount)
      fail("quarter chain: the owner found " + std::to_string(tools::vivero2::test_view::transfers(*owner).size()) +
           " outputs worth " + std::to_string(amount) + ", the chain paid " + std::to_string(q.owned_outputs) +
           " worth " + std::to_string(q.owned_amount));
    auto stranger = fresh_wallet(q, stranger_keys());
    scan_chain(*stranger, q);
    if (!tools::vivero2::test_view::transfers(*stranger).empty())
      fail("quarter chain: a stranger found outputs");
    std::printf("quarter chain: %zu blocks, %zu outputs, %zu the wallet's (1 in %.2f)\n", q.parsed.size(), q.outputs,
                q.owned_outputs, double(q.outputs) / double(std::max<std::size_t>(q.owned_outputs, 1)));
  }

  std::printf("chain: %zu blocks, %zu transactions, %zu outputs, %zu the wallet's (1 in %.1f); %zu derived keys "
              "compared; %zu outputs whose transaction key libsodium refuses (outside the prime-order group); compute pool of %u\n",
              c.parsed.size(), c.txs.size(), c.outputs, c.owned_outputs,
              double(c.outputs) / double(std::max<std::size_t>(c.owned_outputs, 1)), derived_compared, refused,
              tools::threadpool::getInstanceForCompute().get_max_concurrency());
  return good;
}

// ---- the timed runs

void outputs_rate(benchmark::State& state)
{
  state.counters["outputs_per_s"] =
    benchmark::Counter(double(chain().outputs) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Scans of the chain by a fresh wallet each, the wallet's set-up untimed.
void timed_scans(benchmark::State& state)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    auto w = fresh_wallet();
    state.ResumeTiming();
    scan_chain(*w);
    state.PauseTiming();
    if (tools::vivero2::test_view::transfers(*w).size() != chain().owned_outputs)
      state.SkipWithError("the engine found another number of outputs");
    w.reset();
    state.ResumeTiming();
  }
}

// arg: fast path on (1) or off (0)
void bm_engine_scan(benchmark::State& state)
{
  const bool fast = state.range(0) != 0;
  if (fast && !crypto::fast_path_supported())
  {
    state.SkipWithError("processor lacks BMI2 or ADX");
    return;
  }
  crypto::set_fast_path_enabled(fast);
  timed_scans(state);
  crypto::set_fast_path_enabled(true);
  outputs_rate(state);
}
BENCHMARK(bm_engine_scan)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The fast path with the batch derivation off: every transaction key one at a time.
void bm_engine_scan_one_at_a_time(benchmark::State& state)
{
  if (!crypto::fast_path_supported())
  {
    state.SkipWithError("processor lacks BMI2 or ADX");
    return;
  }
  crypto::set_batch_path_enabled(false);
  timed_scans(state);
  crypto::set_batch_path_enabled(true);
  outputs_rate(state);
}
BENCHMARK(bm_engine_scan_one_at_a_time)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The refresh's batch step over the quarter-owned chain, by its owner (arg 1) and by a
// wallet that owns none of it (arg 0): the ratio is what owning outputs costs.
void bm_owned_outputs(benchmark::State& state)
{
  const bool owner = state.range(0) != 0;
  const auto& q = quarter_chain();
  const std::size_t expected = owner ? q.owned_outputs : 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    auto w = fresh_wallet(q, owner ? wallet_keys() : stranger_keys());
    state.ResumeTiming();
    scan_chain(*w, q);
    state.PauseTiming();
    if (tools::vivero2::test_view::transfers(*w).size() != expected)
      state.SkipWithError("the engine found another number of outputs");
    w.reset();
    state.ResumeTiming();
  }
  state.counters["outputs_per_s"] =
    benchmark::Counter(double(q.outputs) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bm_owned_outputs)->ArgName("owner")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// arg: 0 hashes with the project's Keccak (the checked row), 1 with OpenSSL's SHA3-256
void bm_sodium_scan(benchmark::State& state)
{
  const auto w = fresh_wallet();
  const auto table = table_of(*w);
  const scan_hasher hash(state.range(0) ? hash_kind::sha3 : hash_kind::keccak);
  for (auto _ : state)
  {
    const anchor_result r = anchor_scan(chain().txs, table, hash, false);
    if (state.range(0) == 0 && r.matches != chain().owned_outputs)
      state.SkipWithError("the anchor found another number of outputs");
    benchmark::DoNotOptimize(r.amount);
  }
  outputs_rate(state);
}
BENCHMARK(bm_sodium_scan)->ArgName("sha3")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Keeps the fastest repetition of each run for the closing ratio lines, in processor time
// of the whole process (the engine's work runs on the compute pool's threads), which load
// from elsewhere on the machine disturbs less than elapsed time.
class ratio_reporter : public bench_support::ratio_reporter_base
{
public:
  void print_ratios() const
  {
    for (const auto& [name, ms] : m_ms)
    {
      const bool quarter = name.rfind("bm_owned_outputs", 0) == 0;
      const double outputs = double(quarter ? quarter_chain().outputs : chain().outputs);
      std::printf("%s: %.0f outputs per processor second (%.2f us per output)\n", name.c_str(), outputs / (ms / 1e3),
                  ms * 1e3 / outputs);
    }
    ratio("bm_engine_scan/fast:1", "bm_sodium_scan/sha3:0");
    ratio("bm_engine_scan/fast:0", "bm_sodium_scan/sha3:0");
    ratio("bm_engine_scan_one_at_a_time", "bm_sodium_scan/sha3:0");
    ratio("bm_engine_scan/fast:1", "bm_engine_scan_one_at_a_time");
    ratio("bm_engine_scan/fast:1", "bm_engine_scan/fast:0");
    ratio("bm_engine_scan/fast:1", "bm_sodium_scan/sha3:1");
    ratio("bm_sodium_scan/sha3:0", "bm_sodium_scan/sha3:1");
    // Per output of the chain: owning a quarter of them against owning none.
    ratio("bm_owned_outputs/owner:1", "bm_owned_outputs/owner:0");
    // Per owned output against per foreign one, the foreign outputs costing the same in both runs.
    const auto owner = m_ms.find("bm_owned_outputs/owner:1"), stranger = m_ms.find("bm_owned_outputs/owner:0");
    if (owner != m_ms.end() && stranger != m_ms.end() && stranger->second > 0 && quarter_chain().owned_outputs > 0)
    {
      const double n = double(quarter_chain().outputs), k = double(quarter_chain().owned_outputs);
      const double foreign = stranger->second / n;
      const double owned = (owner->second - (n - k) * foreign) / k;
      std::printf("processor time per owned output / per foreign output: %.3f\n", owned / foreign);
    }
  }

private:
  void keep(const Run& r) override
  {
    const std::string name = r.benchmark_name();
    keep_least(m_ms, name.substr(0, name.find("/process_time")), r.GetAdjustedCPUTime());
  }

  void ratio(const std::string& a, const std::string& b) const
  {
    const auto ia = m_ms.find(a), ib = m_ms.find(b);
    if (ia != m_ms.end() && ib != m_ms.end() && ib->second > 0)
      std::printf("processor time ratio %s / %s: %.3f\n", a.c_str(), b.c_str(), ia->second / ib->second);
  }

  times m_ms;
};

} // namespace

int main(int argc, char** argv)
{
  if (sodium_init() < 0)
    return 1;
  unsigned threads = 1;
  if (const char* n = std::getenv("TAVREL_BENCH_CONCURRENCY"))
    threads = unsigned(std::strtoul(n, nullptr, 10));
  tools::set_max_concurrency(threads);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  crypto::set_fast_path_enabled(false);
  bool agreed = check_both_sides();
  crypto::set_fast_path_enabled(true);
  // Again on the default path, the batch derivation where the processor has it.
  agreed = agreed && check_both_sides();
  if (!agreed)
    return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
