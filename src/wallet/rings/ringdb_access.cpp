// The engine's side of the ring database: failures become false answers.
#include "wallet/rings/ringdb_access.h"

#include <exception>

#include "orvik/log.h"
#include "wallet/errors/wallet_log_category.h"
#include "wallet/rings/ringdb.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_checks.h"

namespace tools {
namespace ringdb_access {

namespace {
// Runs f, answering false for any std::exception (the database has logged its reason).
template <typename F>
bool answer(F&& f)
{
  try
  {
    return f();
  }
  catch (const std::exception&)
  {
    return false;
  }
}
} // namespace

bool set_ring_database(std::unique_ptr<ringdb>& db, const std::string& directory, const std::string& genesis_hex)
{
  return set_ring_database(db, directory, [&genesis_hex] { return genesis_hex; });
}

bool set_ring_database(std::unique_ptr<ringdb>& db, const std::string& directory,
                       const std::function<std::string()>& chain_name)
{
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "ringdb path set to " << directory);
  db.reset();
  if (directory.empty())
    return true;
  try
  {
    db.reset(new ringdb(directory, chain_name()));
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to initialize ringdb: " << e.what());
    db.reset();
    return false;
  }
  return true;
}

crypto::chacha_key key_cache::get(const key_derivation& derive)
{
  if (!m_has_key)
  {
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "caching ringdb key");
    crypto::chacha_key key;
    derive(key);
    m_key = key;
    m_has_key = true;
  }
  return m_key;
}

bool add_rings(ringdb* db, const crypto::chacha_key& key, const zazorededa::transaction_prefix& tx)
{
  return db && answer([&] { return db->add_rings(key, tx); });
}

bool get_ring(ringdb* db, const crypto::chacha_key& key, const crypto::key_image& key_image,
              std::vector<std::uint64_t>& ring)
{
  return db && answer([&] { return db->get_ring(key, key_image, ring); });
}

bool get_rings(ringdb* db, const crypto::chacha_key& key, const std::vector<crypto::key_image>& key_images,
               std::vector<std::vector<std::uint64_t>>& rings)
{
  return db && answer([&] { return db->get_rings(key, key_images, rings); });
}

bool add_rings(ringdb* db, key_cache& cache, const key_derivation& derive, const zazorededa::transaction_prefix& tx)
{
  return answer([&] { return add_rings(db, cache.get(derive), tx); });
}

bool get_ring(ringdb* db, key_cache& cache, const key_derivation& derive, const crypto::key_image& key_image,
              std::vector<std::uint64_t>& ring)
{
  return answer([&] { return get_ring(db, cache.get(derive), key_image, ring); });
}

bool remove_rings(ringdb* db, key_cache& cache, const key_derivation& derive,
                  const zazorededa::transaction_prefix& tx)
{
  return db && answer([&] { return db->remove_rings(cache.get(derive), tx); });
}

bool set_ring(ringdb* db, key_cache& cache, const key_derivation& derive, const crypto::key_image& key_image,
              const std::vector<std::uint64_t>& ring, bool relative)
{
  return db && answer([&] { return db->set_ring(cache.get(derive), key_image, ring, relative); });
}

bool set_rings(ringdb* db, key_cache& cache, const key_derivation& derive, const std::vector<keyed_ring>& rings,
               bool relative)
{
  return db && answer([&] { return db->set_rings(cache.get(derive), rings, relative); });
}

bool unset_ring(ringdb* db, key_cache& cache, const key_derivation& derive,
                const std::vector<crypto::key_image>& key_images)
{
  return db && answer([&] { return db->remove_rings(cache.get(derive), key_images); });
}

bool blackball_output(ringdb* db, const output& out)
{
  return db && answer([&] { return db->blackball(out); });
}

bool set_blackballed_outputs(ringdb* db, const std::vector<output>& outputs, bool add)
{
  if (!db)
    return false;
  return answer([&] {
    if (add)
      return db->blackball(outputs);
    bool ok = db->clear_blackballs();
    ok &= db->blackball(outputs);
    return ok;
  });
}

bool unblackball_output(ringdb* db, const output& out)
{
  return db && answer([&] { return db->unblackball(out); });
}

bool is_output_blackballed(ringdb* db, const output& out)
{
  return db && answer([&] { return db->blackballed(out); });
}

void append_absolute_rings(const std::vector<keyed_ring>& recorded, std::vector<keyed_ring>& out)
{
  for (const keyed_ring& r : recorded)
    out.emplace_back(r.first, zazorededa::relative_output_offsets_to_absolute(r.second));
}

} // namespace ringdb_access
} // namespace tools
