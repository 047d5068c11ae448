// Whole blocks and transactions over the engine's record operations: a block goes in as
// its miner transaction, its transactions in block order, then its own records; a pop
// undoes exactly that in reverse.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/hardfork.h"
#include "crypto/crypto.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/transaction_hash_parts.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

namespace {

std::uint64_t now_ms()
{
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}


// Repair data of one foreign reference chain. This system's networks never match the
// reference genesis, so the lists stay empty and the repair never applies.
const char fixup_reference_genesis_hex[] = "0000000000000000000000000000000000000000000000000000000000000000";
const char* const key_images_202612[] = {nullptr};
const std::size_t key_images_202612_count = 0;
const char* const key_images_685498[] = {nullptr};
const std::size_t key_images_685498_count = 0;

} // namespace

struct BlockchainDB::prepared_block
{
  const block_with_blob* blk = nullptr;
  const std::vector<tx_with_blob>* txs = nullptr;
  const crypto::hash* ids = nullptr;
  transaction_hash_parts* parts = nullptr;
  std::size_t hashed = 0;                       // as calculate_transaction_hashes answers for the block alone
  const rct::key* miner_commitments = nullptr;  // per miner output, or null
};

namespace {

// The miner transaction's outputs that storing gives a commitment of their public amount.
bool miner_outputs_committed(const transaction& miner_tx) { return miner_tx.version == 2; }

// The block's blob as block_to_blob writes it (header, miner transaction, ids), taking the
// miner transaction's blob already written; false where block_to_blob would fail.
bool block_blob_with_miner_blob(const block& blk, const blobdata& miner_blob, blobdata& out)
{
  if (blk.tx_hashes.size() > MAX_BLOCK_TX_HASHES)
    return false;
  out.reserve(miner_blob.size() + 32 * blk.tx_hashes.size() + 64);
  binary_archive<true> ar(out);
  if (!do_serialize(ar, const_cast<block_header&>(static_cast<const block_header&>(blk))) || !ar.good())
    return false;
  ar.serialize_blob(miner_blob.data(), miner_blob.size());
  ar.start_array(blk.tx_hashes.size());
  for (const crypto::hash& h : blk.tx_hashes)
    ar.serialize_blob(h.data, sizeof(h.data));
  return ar.good();
}

// A batch's blocks are often out of the cache by the time they are stored (parsed and
// checked well before), and the id hashing, the blob match and the storing reach their
// records one pointer after another, each miss waited for in turn. A plain pass over the
// run first, whose loads do not wait on one another, has many misses under way at once
// (prefetch hints gained nothing here).
class run_reader
{
public:
  ~run_reader()
  {
    volatile std::uint64_t kept = m_sum;
    (void)kept;
  }

  void read_block(const block& blk)
  {
    ends(blk.tx_hashes);
    prefix(blk.miner_tx);
  }

  void read_transaction(const transaction& tx, const blobdata& blob)
  {
    for (std::size_t i = 0; i < blob.size(); i += 64)
      m_sum += static_cast<unsigned char>(blob[i]);
    prefix(tx);
    ends(tx.rct_signatures.ecdhInfo);
    ends(tx.rct_signatures.outPk);
  }

private:
  void byte_at(const void* p) { m_sum += *static_cast<const unsigned char*>(p); }

  // The first byte of the first and of the last element: a member, never padding.
  template <class T>
  void ends(const std::vector<T>& v)
  {
    if (v.empty())
      return;
    byte_at(&v.front());
    byte_at(&v.back());
  }

  void prefix(const transaction& tx)
  {
    ends(tx.vin);
    for (const txin_v& in : tx.vin)
      if (const auto* k = std::get_if<txin_to_key>(&in))
        ends(k->key_offsets);
    ends(tx.vout);
    ends(tx.extra);
  }

  std::uint64_t m_sum = 0;
};

} // namespace

std::uint64_t BlockchainDB::add_blocks(const std::vector<block_to_add>& blocks)
{
  // Blocks go in runs of about this many transaction bytes: enough to keep the hash lanes
  // full and spread one inversion over many outputs, few enough that the blobs are still
  // in the cache when they are stored.
  constexpr std::size_t run_bytes = 192 * 1024;
  std::uint64_t answer = blocks.empty() ? height() : 0;
  for (std::size_t start = 0; start < blocks.size();)
  {
    std::size_t end = start, bytes = 0;
    while (end < blocks.size() && (end == start || bytes < run_bytes))
    {
      for (const tx_with_blob& tx : *blocks[end].txs)
        bytes += tx.second.size();
      ++end;
    }
    answer = add_run(blocks, start, end);
    start = end;
  }
  return answer;
}

std::uint64_t BlockchainDB::add_run(const std::vector<block_to_add>& blocks, std::size_t start, std::size_t end)
{
  // The ids of all the run's transactions are hashed in one go; a transaction whose id
  // cannot be taken ends it there, and only its block (which is refused) and those after
  // it (never reached) see that.
  std::size_t tx_count = 0, miner_outputs = 0;
  for (std::size_t k = start; k < end; ++k)
  {
    tx_count += blocks[k].txs->size();
    if (miner_outputs_committed(blocks[k].blk->first.miner_tx))
      miner_outputs += blocks[k].blk->first.miner_tx.vout.size();
  }
  std::vector<const transaction*> tx_list;
  tx_list.reserve(tx_count);
  std::vector<crypto::hash> ids(tx_count);
  std::vector<transaction_hash_parts> all_parts(tx_count);
  std::vector<rct::qvx_amount> amounts;
  amounts.reserve(miner_outputs);
  run_reader reader;
  for (std::size_t k = start; k < end; ++k)
  {
    reader.read_block(blocks[k].blk->first);
    for (const tx_with_blob& tx : *blocks[k].txs)
    {
      reader.read_transaction(tx.first, tx.second);
      all_parts[tx_list.size()].expected_blob = tx.second;
      all_parts[tx_list.size()].match_unprunable_only = true;
      tx_list.push_back(&tx.first);
    }
    if (miner_outputs_committed(blocks[k].blk->first.miner_tx))
      for (const tx_out& out : blocks[k].blk->first.miner_tx.vout)
        amounts.push_back(out.amount);
  }
  const std::size_t hashed = calculate_transaction_hashes(tx_count, tx_list.data(), ids.data(), all_parts.data());
  const rct::keyV commitments = rct::zero_commits_public(amounts);

  std::vector<prepared_block> prepared(end - start);
  std::size_t first_tx = 0, first_output = 0;
  for (std::size_t k = start; k < end; ++k)
  {
    const block_to_add& b = blocks[k];
    prepared_block& p = prepared[k - start];
    p.blk = b.blk;
    p.txs = b.txs;
    p.ids = ids.data() + first_tx;
    p.parts = all_parts.data() + first_tx;
    p.hashed = hashed <= first_tx ? 0 : std::min(hashed - first_tx, b.txs->size());
    first_tx += b.txs->size();
    if (miner_outputs_committed(b.blk->first.miner_tx))
    {
      p.miner_commitments = commitments.data() + first_output;
      first_output += b.blk->first.miner_tx.vout.size();
    }
  }

  std::uint64_t answer = 0;
  for (std::size_t k = start; k < end; ++k)
  {
    const block_to_add& b = blocks[k];
    struct clear_on_exit
    {
      const prepared_block*& slot;
      ~clear_on_exit() { slot = nullptr; }
    } clear{m_prepared};
    m_prepared = &prepared[k - start];
    answer = add_block(*b.blk, b.block_weight, b.long_term_block_weight, b.cumulative_difficulty, b.coins_generated,
                       *b.txs);
  }
  return answer;
}

std::uint64_t BlockchainDB::add_block(const block_with_blob& blck, std::size_t block_weight,
                                      std::uint64_t long_term_block_weight, const difficulty_type& cumulative_difficulty,
                                      std::uint64_t coins_generated, const std::vector<tx_with_blob>& txs)
{
  // Taken only by the call add_blocks made for this very block.
  const prepared_block* prepared = m_prepared && m_prepared->blk == &blck && m_prepared->txs == &txs ? m_prepared : nullptr;
  m_prepared = nullptr;

  const block& blk = blck.first;
  if (blk.tx_hashes.size() != txs.size())
    throw std::runtime_error("Inconsistent tx/hashes sizes");

  // The block's ids are what peers and lookups rely on: each must be its transaction's hash.
  // Where the blob to store is the one the check serialised, the check's prunable hash is
  // the one storing would compute again: it goes into the transaction's cache instead.
  // Of the prunable part storing reads only the blob's bytes, so only the prefix and the
  // base (whose outputs, key images and commitments are indexed) are matched against the
  // blob; the id over the blob then vouches for the rest, and its prunable hash is handed
  // to storing rather than cached in a transaction whose own prunable part went unread.
  // All of the block's transactions are hashed together, several to a vector register.
  std::vector<crypto::hash> own_ids;
  std::vector<transaction_hash_parts> own_parts;
  const crypto::hash* ids = nullptr;
  const transaction_hash_parts* all_parts = nullptr;
  std::size_t hashed = 0;
  if (prepared)
  {
    ids = prepared->ids;
    all_parts = prepared->parts;
    hashed = prepared->hashed;
  }
  else
  {
    std::vector<const transaction*> tx_list(txs.size());
    own_ids.resize(txs.size());
    own_parts.resize(txs.size());
    for (std::size_t i = 0; i < txs.size(); ++i)
    {
      tx_list[i] = &txs[i].first;
      own_parts[i].expected_blob = txs[i].second;
      own_parts[i].match_unprunable_only = true;
    }
    hashed = calculate_transaction_hashes(txs.size(), tx_list.data(), own_ids.data(), own_parts.data());
    ids = own_ids.data();
    all_parts = own_parts.data();
  }
  // Buffers of the thread's earlier blocks are reused: a batch would otherwise allocate
  // and free them once per block.
  thread_local std::vector<const crypto::hash*> prunable_hashes;
  prunable_hashes.assign(txs.size(), nullptr);
  for (std::size_t i = 0; i < txs.size(); ++i)
  {
    const transaction_hash_parts& parts = all_parts[i];
    if (i >= hashed || ids[i] != blk.tx_hashes[i])
      throw DB_ERROR(("Transaction id " + orvik::to_hex::bytes_of(blk.tx_hashes[i]) + " of the block is not the hash of its transaction")
                         .c_str());
    const transaction& tx = txs[i].first;
    if (parts.has_prunable_hash && !tx.cached_prunable_hash_valid && parts.prunable_unmatched)
      prunable_hashes[i] = &parts.prunable_hash;
    else if (parts.has_prunable_hash && !tx.cached_prunable_hash_valid && (parts.blob_is_expected || parts.blob == txs[i].second))
    {
      tx.cached_prunable_hash = parts.prunable_hash;
      tx.cached_prunable_hash_valid = true;
    }
  }

  std::uint64_t t = now_ms();
  const crypto::hash blk_hash = get_block_hash(blk);
  const std::uint64_t hashed_at = now_ms();
  time_blk_hash += hashed_at - t;

  const std::uint64_t prev_height = height();

  thread_local blobdata miner_blob;
  miner_blob.clear();
  const bool miner_written = tx_to_blob(blk.miner_tx, miner_blob);
  add_transaction(blk_hash, tx_with_blob_ref(blk.miner_tx, blobdata_ref(miner_blob)),
                  prepared ? prepared->miner_commitments : nullptr);
  std::uint64_t num_rct_outs = blk.miner_tx.version == 2 ? blk.miner_tx.vout.size() : 0;
  for (std::size_t i = 0; i < txs.size(); ++i)
  {
    add_transaction(blk_hash, tx_with_blob_ref(txs[i].first, blobdata_ref(txs[i].second)), &blk.tx_hashes[i],
                    prunable_hashes[i]);
    for (const auto& out : txs[i].first.vout)
      if (out.amount == 0)
        ++num_rct_outs;
  }
  t = now_ms();
  time_add_transaction += t - hashed_at;

  {
    thread_local blobdata block_blob;
    block_blob.clear();
    struct forget_on_exit
    {
      BlockchainDB& db;
      ~forget_on_exit() { db.m_built_blob_block = nullptr; db.m_built_blob = nullptr; }
    } forget{*this};
    if (miner_written && block_blob_with_miner_blob(blk, miner_blob, block_blob))
    {
      m_built_blob_block = &blk;
      m_built_blob = &block_blob;
    }
    add_block(blk, block_weight, long_term_block_weight, cumulative_difficulty, coins_generated, num_rct_outs, blk_hash);
  }
  time_add_block1 += now_ms() - t;

  if (m_hard_fork_state)
    m_hard_fork_state->add(blk, prev_height);

  ++num_calls;
  return prev_height;
}

void BlockchainDB::add_transaction(const crypto::hash& blk_hash, const tx_with_blob_ref& txp,
                                   const crypto::hash* tx_hash_ptr, const crypto::hash* tx_prunable_hash_ptr)
{
  if (tvrl_staking::has_native_features(txp.first))
    throw DB_ERROR("Native staking transaction admission is not implemented");
  add_transaction_storage(blk_hash, txp, tx_hash_ptr, tx_prunable_hash_ptr, false);
}

void BlockchainDB::add_transaction(const crypto::hash& blk_hash, const tx_with_blob_ref& txp,
                                   const rct::key* public_commitments)
{
  if (tvrl_staking::has_native_features(txp.first))
    throw DB_ERROR("Native staking transaction admission is not implemented");
  store_transaction(blk_hash, txp, nullptr, nullptr, false, public_commitments);
}

void BlockchainDB::add_transaction_storage(const crypto::hash& blk_hash, const tx_with_blob_ref& txp,
                                           const crypto::hash* tx_hash_ptr, const crypto::hash* tx_prunable_hash_ptr,
                                           bool allow_staking)
{
  store_transaction(blk_hash, txp, tx_hash_ptr, tx_prunable_hash_ptr, allow_staking, nullptr);
}

// public_commitments, when given, holds per output the commitment of its public amount,
// worked out ahead for a miner transaction.
void BlockchainDB::store_transaction(const crypto::hash& blk_hash, const tx_with_blob_ref& txp,
                                     const crypto::hash* tx_hash_ptr, const crypto::hash* tx_prunable_hash_ptr,
                                     bool allow_staking, const rct::key* public_commitments)
{
  const transaction& tx = txp.first;
  crypto::hash tx_hash;
  if (tx_hash_ptr)
    tx_hash = *tx_hash_ptr;
  else
  {
    tx_hash = get_transaction_hash(tx);
    LOG_TRACE_CAT("blockchain.db", "null tx_hash_ptr - needed to compute: " << tx_hash);
  }

  crypto::hash prunable_hash{};
  if (tx.version >= 2)
  {
    if (tx_prunable_hash_ptr)
      prunable_hash = *tx_prunable_hash_ptr;
    else
      prunable_hash = get_transaction_prunable_hash(tx, &txp.second);
  }

  bool miner_tx = false;
  for (const txin_v& in : tx.vin)
  {
    if (const auto* k = std::get_if<txin_to_key>(&in))
      add_spent_key(k->k_image);
    else if (std::holds_alternative<txin_gen>(in))
      miner_tx = true;
    else if (std::holds_alternative<txin_from_stake>(in) && allow_staking && tx.version == 3)
      continue;
    else
    {
      LOG_INFO_CAT("blockchain.db", "Unsupported input type, aborting transaction addition");
      throw std::runtime_error("Unexpected input type, aborting");
    }
  }

  const std::uint64_t tx_id = add_transaction_data(blk_hash, txp, tx_hash, prunable_hash);

  thread_local std::vector<std::uint64_t> amount_output_indices;
  amount_output_indices.assign(tx.vout.size(), 0);
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    const tx_out& out = tx.vout[i];
    if (std::holds_alternative<txout_to_stake>(out.target))
    {
      if (!allow_staking)
        throw DB_ERROR("Stake output on ordinary transaction storage path");
      amount_output_indices[i] = ~std::uint64_t(0);
      continue;
    }
    if ((miner_tx && tx.version == 2) || (allow_staking && tx.version == 3))
    {
      tx_out vout = out;
      const rct::key commitment = public_commitments && miner_tx && tx.version == 2 ? public_commitments[i]
                                                                                      : rct::zero_commit_public(out.amount);
      vout.amount = 0;
      amount_output_indices[i] = add_output(tx_hash, vout, i, tx.unlock_time, &commitment);
    }
    else
    {
      const rct::key* commitment = nullptr;
      if (tx.version >= 2)
      {
        if (i >= tx.rct_signatures.outPk.size())
          throw DB_ERROR("Transaction lacks the commitment of an output");
        commitment = &tx.rct_signatures.outPk[i].mask;
      }
      amount_output_indices[i] = add_output(tx_hash, out, i, tx.unlock_time, commitment);
    }
  }
  add_tx_amount_output_indices(tx_id, amount_output_indices);
}

void BlockchainDB::remove_transaction(const crypto::hash& tx_hash)
{
  transaction tx = get_pruned_tx(tx_hash);
  for (const txin_v& in : tx.vin)
    if (const auto* k = std::get_if<txin_to_key>(&in))
      remove_spent_key(k->k_image);
  remove_transaction_data(tx_hash, tx);
}

void BlockchainDB::pop_block(block& blk, std::vector<transaction>& txs)
{
  blk = get_top_block();
  remove_block();
  for (auto it = blk.tx_hashes.rbegin(); it != blk.tx_hashes.rend(); ++it)
  {
    transaction tx;
    if (!get_tx(*it, tx) && !get_pruned_tx(*it, tx))
      throw DB_ERROR("Failed to get pruned or unpruned transaction from the db");
    txs.push_back(std::move(tx));
    remove_transaction(*it);
  }
  remove_transaction(get_transaction_hash(blk.miner_tx));
}

void BlockchainDB::pop_block()
{
  block blk;
  std::vector<transaction> txs;
  pop_block(blk, txs);
}

bool BlockchainDB::get_tx(const crypto::hash& h, transaction& tx) const
{
  blobdata bd;
  if (!get_tx_blob(h, bd))
    return false;
  if (!parse_and_validate_tx_from_blob(bd, tx))
    throw DB_ERROR("Failed to parse transaction from blob retrieved from the db");
  return true;
}

bool BlockchainDB::get_pruned_tx(const crypto::hash& h, transaction& tx) const
{
  blobdata bd;
  if (!get_pruned_tx_blob(h, bd))
    return false;
  if (!parse_and_validate_tx_base_from_blob(bd, tx))
    throw DB_ERROR("Failed to parse transaction base from blob retrieved from the db");
  return true;
}

transaction BlockchainDB::get_tx(const crypto::hash& h) const
{
  transaction tx;
  if (!get_tx(h, tx))
    throw TX_DNE(("tx with hash " + orvik::to_hex::bytes_of(h) + " not found in db").c_str());
  return tx;
}

transaction BlockchainDB::get_pruned_tx(const crypto::hash& h) const
{
  transaction tx;
  if (!get_pruned_tx(h, tx))
    throw TX_DNE(("pruned tx with hash " + orvik::to_hex::bytes_of(h) + " not found in db").c_str());
  return tx;
}

block BlockchainDB::get_block(const crypto::hash& h) const
{
  const blobdata bd = get_block_blob(h);
  block b;
  if (!parse_and_validate_block_from_blob(bd, b))
    throw DB_ERROR("Failed to parse block from blob retrieved from the db");
  return b;
}

block BlockchainDB::get_block_from_height(std::uint64_t height) const
{
  const blobdata bd = get_block_blob_from_height(height);
  block b;
  if (!parse_and_validate_block_from_blob(bd, b))
    throw DB_ERROR("Failed to parse block from blob retrieved from the db");
  return b;
}

void BlockchainDB::fixup()
{
  if (is_read_only())
  {
    LOG_INFO_CAT("blockchain.db", "Database is opened read only - skipping fixup check");
    return;
  }
  crypto::hash reference{};
  parse_hash256(fixup_reference_genesis_hex, reference);

  set_batch_transactions(true);
  const bool started = batch_start(0, 0);
  try
  {
    if (get_block_hash_from_height(0) == reference)
    {
      auto apply = [this](const char* const* list, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
        {
          crypto::hash raw;
          if (!parse_hash256(list[i], raw))
            continue;
          crypto::key_image ki;
          std::memcpy(&ki, raw.data, sizeof(ki));
          if (has_key_image(ki))
            continue;
          LOG_INFO_CAT("blockchain.db", "Fixup: adding missing spent key " << ki);
          add_spent_key(ki);
        }
      };
      if (height() > 202612)
        apply(key_images_202612, key_images_202612_count);
      if (height() > 685498)
        apply(key_images_685498, key_images_685498_count);
    }
  }
  catch (...)
  {
    // A half-applied repair is never committed.
    if (started)
    {
      try { batch_abort(); }
      catch (...) {}
    }
    throw;
  }
  if (started)
    batch_stop();
}

} // namespace zazorededa
