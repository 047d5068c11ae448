// Grows a chain store in batches of ten blocks until it holds `limit` blocks, printing the
// height after each committed batch. The blocks come from a chain file made once beforehand
// with --prepare (building the reproducible chain anew on every start costs far more than
// the writes under test); a ctest fixture step prepares one per build folder, and a file
// whose stamp (beside it) still matches this program is kept. Run again on the same folder
// it first checks that the store's top block is the file's block at that height, then goes on.
// Exit 3: the store holds a top block the chain file does not have there.
// Exit 4: the chain file ends before `limit`.
// Exit 5: the chain file cannot be read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "fixture_stamp.h"
#include "mainnet_forks.h"
#include "manual_chain_clock.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace
{
const char k_chain_file_magic[8] = {'c', 'r', 'a', 's', 'h', 'c', 'h', '1'};

test_chain::block_contents contents_at(std::uint64_t)
{
  test_chain::block_contents c;
  c.v2_txs = 2;
  c.v1_txs = 1;
  return c;
}

// Chain file: the magic, the block count, then per block its height, weight, long-term
// weight, cumulative difficulty (low, high), coins generated, id, block blob and the
// transaction blobs, each blob after its length. Integers are little-endian 64-bit.
void put_u64(std::string& out, std::uint64_t v)
{
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_blob(std::string& out, const std::string& b)
{
  put_u64(out, b.size());
  out += b;
}

int prepare(const std::string& path, std::uint64_t count)
{
  if (count == 0)
    return 2;
  const std::string stamp_file = path + ".stamp";
  const std::string stamp = fixture_stamp::stamp("crash chain of " + std::to_string(count) + " blocks");
  if (fixture_stamp::matches(stamp_file, stamp))
  {
    std::printf("%llu\n", static_cast<unsigned long long>(count));
    return 0;
  }
  std::remove(stamp_file.c_str());
  auto clock = std::make_shared<manual_chain_clock>();
  clock->set_wall_us(1789516800ull * 1000000);
  test_chain::builder chain(clock);
  std::string out(k_chain_file_magic, sizeof(k_chain_file_magic));
  put_u64(out, count);
  for (std::uint64_t h = 0; h < count; ++h)
  {
    const test_chain::built_block& b = h == 0 ? chain.genesis() : chain.next(contents_at(h));
    put_u64(out, b.height);
    put_u64(out, b.weight);
    put_u64(out, b.long_term_weight);
    put_u64(out, difficulty_low(b.cumulative_difficulty));
    put_u64(out, difficulty_high(b.cumulative_difficulty));
    put_u64(out, b.coins_generated);
    out.append(reinterpret_cast<const char*>(&b.hash), sizeof(b.hash));
    put_blob(out, b.blob);
    put_u64(out, b.txs.size());
    for (const auto& tx : b.txs)
      put_blob(out, tx.second);
  }
  // Whole or not at all: the test only ever sees a finished file.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty())
    std::filesystem::create_directories(parent);
  const std::string tmp = path + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    f.flush();
    if (!f)
      return 5;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0)
    return 5;
  fixture_stamp::write(stamp_file, stamp);
  std::printf("%llu\n", static_cast<unsigned long long>(count));
  return 0;
}

// The chain file in memory, with where each block's entry starts; entries are decoded
// only when needed.
class chain_file
{
public:
  explicit chain_file(const std::string& path)
  {
    // In one read: every driver start loads the whole file, and byte by byte it cost
    // seconds a start in the sanitizer build.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f)
      throw std::runtime_error("cannot open " + path);
    m_data.resize(static_cast<std::size_t>(f.tellg()));
    f.seekg(0);
    if (!f.read(&m_data[0], static_cast<std::streamsize>(m_data.size())))
      throw std::runtime_error("cannot read " + path);
    if (m_data.size() < sizeof(k_chain_file_magic) ||
        std::memcmp(m_data.data(), k_chain_file_magic, sizeof(k_chain_file_magic)) != 0)
      throw std::runtime_error("not a chain file: " + path);
    m_pos = sizeof(k_chain_file_magic);
    const std::uint64_t count = get_u64();
    for (std::uint64_t h = 0; h < count; ++h)
    {
      m_entries.push_back(m_pos);
      m_pos += 6 * 8 + sizeof(crypto::hash);
      skip_blob();
      const std::uint64_t txs = get_u64();
      for (std::uint64_t i = 0; i < txs; ++i)
        skip_blob();
    }
    if (m_pos != m_data.size())
      throw std::runtime_error("trailing bytes in " + path);
  }

  std::uint64_t size() const { return m_entries.size(); }

  crypto::hash id(std::uint64_t height) const
  {
    crypto::hash h;
    std::memcpy(&h, m_data.data() + m_entries.at(height) + 6 * 8, sizeof(h));
    return h;
  }

  test_chain::built_block block(std::uint64_t height)
  {
    test_chain::built_block b;
    m_pos = m_entries.at(height);
    b.height = get_u64();
    b.weight = get_u64();
    b.long_term_weight = get_u64();
    const std::uint64_t lo = get_u64();
    const std::uint64_t hi = get_u64();
    b.cumulative_difficulty = (difficulty_type(hi) << 64) | lo;
    b.coins_generated = get_u64();
    std::memcpy(&b.hash, m_data.data() + m_pos, sizeof(b.hash));
    m_pos += sizeof(b.hash);
    b.blob = get_blob();
    crypto::hash parsed_id;
    if (b.height != height || !parse_and_validate_block_from_blob(b.blob, b.blk, &parsed_id) || !(parsed_id == b.hash))
      throw std::runtime_error("chain file: bad block at height " + std::to_string(height));
    const std::uint64_t txs = get_u64();
    for (std::uint64_t i = 0; i < txs; ++i)
    {
      BlockchainDB::tx_with_blob tx;
      tx.second = get_blob();
      if (!parse_and_validate_tx_from_blob(tx.second, tx.first))
        throw std::runtime_error("chain file: bad transaction at height " + std::to_string(height));
      b.txs.push_back(std::move(tx));
    }
    return b;
  }

private:
  std::uint64_t get_u64()
  {
    if (m_data.size() - m_pos < 8)
      throw std::runtime_error("chain file cut short");
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v |= std::uint64_t(static_cast<unsigned char>(m_data[m_pos + i])) << (8 * i);
    m_pos += 8;
    return v;
  }
  void skip_blob()
  {
    const std::uint64_t n = get_u64();
    if (m_pos > m_data.size() || m_data.size() - m_pos < n)
      throw std::runtime_error("chain file cut short");
    m_pos += n;
  }
  std::string get_blob()
  {
    const std::size_t at = m_pos + 8;
    skip_blob();
    return m_data.substr(at, m_pos - at);
  }

  std::string m_data;
  std::size_t m_pos = 0;
  std::vector<std::size_t> m_entries;
};

void print_height(const BlockchainDB& db)
{
  std::printf("%llu\n", static_cast<unsigned long long>(db.height()));
  std::fflush(stdout);
}

int grow(const std::string& folder, const std::string& chain_path, std::uint64_t limit)
{
  std::unique_ptr<chain_file> chain;
  try
  {
    chain.reset(new chain_file(chain_path));
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "%s\n", e.what());
    return 5;
  }

  DeradizeraRADI db(true);
  db.open(folder, 0);
  test_chain::mainnet_forks forks(db);

  const std::uint64_t stored = db.height();
  if (stored > chain->size())
    return 3;
  if (stored == 0)
  {
    db_wtxn_guard guard(&db);
    test_chain::builder::add_to(db, chain->block(0));
  }
  else if (!(chain->id(stored - 1) == db.top_block_hash()))
    return 3;
  print_height(db);
  while (db.height() < limit)
  {
    const std::uint64_t from = db.height();
    if (from + 10 > chain->size())
    {
      std::fprintf(stderr, "the chain file ends at %llu blocks, below %llu\n",
                   static_cast<unsigned long long>(chain->size()), static_cast<unsigned long long>(limit));
      return 4;
    }
    // Decoded before the batch opens, so the batch is only the writes.
    std::vector<test_chain::built_block> blocks;
    for (std::uint64_t h = from; h < from + 10; ++h)
      blocks.push_back(chain->block(h));
    if (!db.batch_start(blocks.size(), 0))
      return 5;
    try
    {
      for (const auto& b : blocks)
        test_chain::builder::add_to(db, b);
    }
    catch (...)
    {
      db.batch_abort();
      throw;
    }
    db.batch_stop();
    print_height(db);
  }
  db.close();
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc == 4 && std::string(argv[1]) == "--prepare")
    return prepare(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc != 4)
  {
    std::fprintf(stderr,
                 "usage: %s <store folder> <chain file> <block limit>\n"
                 "       %s --prepare <chain file> <block count>\n",
                 argv[0], argv[0]);
    return 2;
  }
  return grow(argv[1], argv[2], std::strtoull(argv[3], nullptr, 10));
}
