// The engine's side of reading the wallet caches older versions wrote.
#include "wallet/legacy/legacy_readers.h"
#include "wallet/engine/vivero2.h"

namespace tools
{

// The Boost-archive caches of older versions. A cache no form reads fails the open rather
// than pass as an empty wallet that the next store would overwrite.
void vivero2::load_older_cache(bool use_fs, const std::string& file_bytes, const crypto::chacha_key& cache_key,
                               wallet_cache_record& record)
{
  cache_file_data envelope;
  const bool has_envelope = parse_cache_file_data(file_bytes, envelope);
  crypto::chacha_key secret_keys_key;
  const bool has_secret_keys_key = has_envelope && generate_chacha_key_from_secret_keys(secret_keys_key);
  try
  {
    legacy::load_older_cache_forms(file_bytes, has_envelope ? &envelope : nullptr, cache_key,
                                   has_secret_keys_key ? &secret_keys_key : nullptr,
                                   [&] {
                                     if (use_fs)
                                       tools::copy_file(m_wallet_file, m_wallet_file + ".unportable");
                                   },
                                   record);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to read the wallet cache: " << e.what());
    WALLET_THROW(error::cache_unreadable, m_wallet_file);
  }
}
} // namespace tools
