#include "test_chain_builder.h"

#include <cstring>
#include <stdexcept>

#include "blockchain_db/locked_txn.h"
#include "crypto/hash.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace test_chain {

using namespace zazorededa;

builder::builder(std::shared_ptr<tools::chain_clock> clock, std::uint64_t seed)
    : m_clock(std::move(clock)), m_seed(seed)
{
  m_versions = [](std::uint64_t height) -> std::pair<std::uint8_t, std::uint8_t> {
    return height == 0 ? std::make_pair<std::uint8_t, std::uint8_t>(1, 1)
                       : std::make_pair<std::uint8_t, std::uint8_t>(16, 16);
  };
}

void builder::set_versions(std::function<std::pair<std::uint8_t, std::uint8_t>(std::uint64_t height)> versions)
{
  m_versions = std::move(versions);
}

crypto::hash builder::fresh()
{
  const std::uint64_t words[3] = {m_seed, m_salt, m_counter++};
  crypto::hash h;
  crypto::cn_fast_hash(words, sizeof(words), h);
  return h;
}

transaction builder::make_miner_tx(std::uint64_t height, std::uint64_t reward, std::uint64_t version)
{
  transaction tx;
  tx.version = version;
  tx.unlock_time = height + 60;
  tx.vin.push_back(txin_gen{height});
  const crypto::hash k = fresh();
  if (version == 1)
  {
    txout_to_key t;
    std::memcpy(&t.key, k.data, 32);
    tx.vout.push_back(tx_out{reward, t});
  }
  else
  {
    txout_to_tagged_key t;
    std::memcpy(&t.key, k.data, 32);
    t.view_tag.data = static_cast<char>(k.data[0]);
    tx.vout.push_back(tx_out{reward, t});
    tx.rct_signatures.type = rct::rct_type::null;
  }
  tx.extra = {0x01};
  tx.extra.insert(tx.extra.end(), k.data, k.data + 32);
  return tx;
}

transaction builder::make_v2_tx(std::size_t inputs, std::size_t outputs, std::size_t ring)
{
  transaction tx;
  tx.version = 2;
  tx.unlock_time = 0;
  for (std::size_t i = 0; i < inputs; ++i)
  {
    txin_to_key in;
    in.amount = 0;
    for (std::size_t r = 0; r < ring; ++r)
      in.key_offsets.push_back(r == 0 ? m_counter % 7 : 1);
    const crypto::hash ki = fresh();
    std::memcpy(&in.k_image, ki.data, 32);
    tx.vin.push_back(in);
  }
  for (std::size_t o = 0; o < outputs; ++o)
  {
    txout_to_tagged_key t;
    const crypto::hash k = fresh();
    std::memcpy(&t.key, k.data, 32);
    t.view_tag.data = static_cast<char>(k.data[1]);
    tx.vout.push_back(tx_out{0, t});
  }
  rct::rctSig& rv = tx.rct_signatures;
  rv.type = rct::rct_type::bulletproof_plus;
  rv.txnFee = 30000000 + m_counter;
  auto key_of = [this]() {
    const crypto::hash h = fresh();
    rct::key k;
    std::memcpy(k.bytes, h.data, 32);
    return k;
  };
  for (std::size_t o = 0; o < outputs; ++o)
  {
    rct::ecdhTuple e{};
    e.amount = key_of();
    std::memset(e.amount.bytes + 8, 0, 24);
    rv.ecdhInfo.push_back(e);
    rct::ctkey c;
    c.dest = key_of();
    // Parsing multiplies each commitment: it must be a point.
    c.mask = rct::zeroCommit(1000 + m_counter++);
    rv.outPk.push_back(c);
  }
  std::size_t padded = 1, rounds = 6;
  while (padded < outputs)
  {
    padded <<= 1;
    ++rounds;
  }
  rct::BulletproofPlus p;
  p.A = key_of();
  p.A1 = key_of();
  p.B = key_of();
  p.r1 = key_of();
  p.s1 = key_of();
  p.d1 = key_of();
  for (std::size_t r = 0; r < rounds; ++r)
  {
    p.L.push_back(key_of());
    p.R.push_back(key_of());
  }
  rv.p.bulletproofs_plus.push_back(p);
  for (std::size_t i = 0; i < inputs; ++i)
  {
    rct::clsag c;
    for (std::size_t r = 0; r < ring; ++r)
      c.s.push_back(key_of());
    c.c1 = key_of();
    c.D = key_of();
    rv.p.CLSAGs.push_back(c);
    rv.p.pseudoOuts.push_back(key_of());
  }
  return tx;
}

transaction builder::make_v1_tx(const std::vector<std::uint64_t>& amounts, std::size_t inputs, std::size_t ring)
{
  transaction tx;
  tx.version = 1;
  tx.unlock_time = 0;
  for (std::size_t i = 0; i < inputs; ++i)
  {
    txin_to_key in;
    in.amount = 1000000 * (i + 1);
    for (std::size_t r = 0; r < ring; ++r)
      in.key_offsets.push_back(r);
    const crypto::hash ki = fresh();
    std::memcpy(&in.k_image, ki.data, 32);
    tx.vin.push_back(in);
  }
  for (std::uint64_t a : amounts)
  {
    txout_to_key t;
    const crypto::hash k = fresh();
    std::memcpy(&t.key, k.data, 32);
    tx.vout.push_back(tx_out{a, t});
  }
  tx.signatures.resize(inputs);
  for (auto& sigs : tx.signatures)
    for (std::size_t r = 0; r < ring; ++r)
    {
      crypto::signature s;
      const crypto::hash a = fresh(), b = fresh();
      std::memcpy(reinterpret_cast<char*>(&s), a.data, 32);
      std::memcpy(reinterpret_cast<char*>(&s) + 32, b.data, 32);
      sigs.push_back(s);
    }
  return tx;
}

built_block builder::make_block(const block_contents& contents)
{
  built_block out;
  out.height = m_chain.size();
  const auto versions = m_versions(out.height);
  block& b = out.blk;
  b.major_version = versions.first;
  b.minor_version = versions.second;
  b.timestamp = m_clock->wall_seconds();
  if (!m_chain.empty())
  {
    b.prev_id = m_chain.back().hash;
    if (b.timestamp <= m_chain.back().blk.timestamp)
      b.timestamp = m_chain.back().blk.timestamp + 1;
  }
  b.nonce = static_cast<std::uint32_t>(fresh().data[0]) | (std::uint32_t(m_salt) << 8);

  std::uint64_t fee = 0;
  for (const signed_transaction& t : contents.real_txs)
  {
    fee += t.fee;
    out.txs.emplace_back(t.tx, t.blob);
  }
  for (std::size_t i = 0; i < contents.v2_txs; ++i)
  {
    transaction tx = make_v2_tx(contents.inputs, contents.outputs, contents.ring);
    fee += tx.rct_signatures.txnFee;
    out.txs.emplace_back(tx, tx_to_blob(tx));
  }
  for (std::size_t i = 0; i < contents.v1_txs; ++i)
  {
    std::vector<std::uint64_t> amounts;
    for (std::size_t o = 0; o < contents.outputs; ++o)
      amounts.push_back((o + 1) * 10 + (i % 3) * 100);
    transaction tx = make_v1_tx(amounts, contents.inputs, contents.ring);
    out.txs.emplace_back(tx, tx_to_blob(tx));
  }
  for (auto& t : out.txs)
  {
    if (&t - out.txs.data() < static_cast<std::ptrdiff_t>(contents.real_txs.size()))
    {
      b.tx_hashes.push_back(get_transaction_hash(t.first));
      continue; // parsed back already
    }
    // Parsing fills the recorded sizes the store splits the blob at.
    transaction parsed;
    if (!parse_and_validate_tx_from_blob(t.second, parsed))
      throw std::runtime_error("test chain: a built transaction does not parse (version " + std::to_string(t.first.version) + ", " + std::to_string(t.second.size()) + " bytes)");
    t.first = parsed;
    b.tx_hashes.push_back(get_transaction_hash(t.first));
  }

  const std::uint64_t generated_before = m_chain.empty() ? 0 : m_chain.back().coins_generated;
  std::uint64_t reward = 0;
  if (!get_block_reward(300000, 1000, generated_before, reward, b.major_version))
    throw std::runtime_error("test chain: no block reward");
  if (m_miner)
    b.miner_tx = m_txs.make_coinbase(out.height, m_txs.account(*m_miner).address(), generated_before, fee,
                                     b.major_version, fresh());
  else
    b.miner_tx = make_miner_tx(out.height, reward + fee, b.major_version >= 2 ? 2 : 1);

  out.blob = block_to_blob(b);
  out.hash = get_block_hash(b);
  out.weight = out.blob.size();
  for (const auto& t : out.txs)
    out.weight += t.second.size();
  out.long_term_weight = out.weight;
  out.coins_generated = generated_before + reward;
  out.cumulative_difficulty = (m_chain.empty() ? difficulty_type(0) : m_chain.back().cumulative_difficulty) + m_difficulty;
  return out;
}

const built_block& builder::genesis()
{
  m_chain.clear();
  m_txs.rebuild(m_chain);
  m_chain.push_back(make_block({}));
  m_txs.process_block(m_chain.back());
  return m_chain.back();
}

void builder::replace_genesis(const block& blk)
{
  if (m_chain.size() != 1)
    throw std::runtime_error("test chain: only a lone genesis block can be replaced");
  built_block& g = m_chain.front();
  g.blk = blk;
  g.blob = block_to_blob(blk);
  g.hash = get_block_hash(blk);
  g.txs.clear();
  g.weight = get_transaction_weight(blk.miner_tx);
  g.long_term_weight = g.weight;
  m_txs.rebuild(m_chain);
}

const built_block& builder::next(const block_contents& contents)
{
  if (m_chain.empty())
    return genesis();
  m_chain.push_back(make_block(contents));
  m_txs.process_block(m_chain.back());
  return m_chain.back();
}

void builder::branch_at(std::uint64_t height)
{
  if (height + 1 < m_chain.size())
  {
    m_chain.resize(height + 1);
    m_txs.rebuild(m_chain);
  }
  ++m_salt;
}

std::uint64_t builder::add_to(BlockchainDB& db, const built_block& b)
{
  return db.add_block(std::make_pair(b.blk, b.blob), b.weight, b.long_term_weight, b.cumulative_difficulty,
                      b.coins_generated, b.txs);
}

std::uint64_t builder::add_all_to(BlockchainDB& db, const std::vector<built_block>& blocks)
{
  std::vector<BlockchainDB::block_with_blob> with_blobs;
  with_blobs.reserve(blocks.size());
  std::vector<BlockchainDB::block_to_add> list(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i)
  {
    const built_block& b = blocks[i];
    with_blobs.emplace_back(b.blk, b.blob);
    list[i] = {&with_blobs.back(), b.weight, b.long_term_weight, b.cumulative_difficulty, b.coins_generated, &b.txs};
  }
  return db.add_blocks(list);
}

void add_blocks(BlockchainDB& db, builder& b, std::size_t n, std::size_t batch_size,
                const std::function<block_contents(std::uint64_t height)>& contents)
{
  std::size_t done = 0;
  while (done < n)
  {
    if (batch_size == 0)
    {
      const built_block& blk = b.next(contents(b.chain().size()));
      db_wtxn_guard guard(&db);
      builder::add_to(db, blk);
      ++done;
      continue;
    }
    const std::size_t count = std::min(batch_size, n - done);
    if (!db.batch_start(count, 0))
      throw std::runtime_error("test chain: a batch runs already");
    try
    {
      for (std::size_t i = 0; i < count; ++i)
      {
        const built_block& blk = b.next(contents(b.chain().size()));
        builder::add_to(db, blk);
      }
    }
    catch (...)
    {
      db.batch_abort();
      throw;
    }
    db.batch_stop();
    done += count;
  }
}

} // namespace test_chain
