#include "zazorededa_basic/zazorededa_format_utils_basic.h"

#include <string>

namespace zazorededa {

std::size_t get_signature_size(const txin_v& in)
{
  if (const auto* k = std::get_if<txin_to_key>(&in))
    return k->key_offsets.size();
  return 0;
}

bool get_transaction_prefix_hash(const transaction_prefix& prefix, crypto::hash& out)
{
  std::string blob;
  binary_archive<true> ar(blob);
  const bool ok = do_serialize(ar, const_cast<transaction_prefix&>(prefix)) && ar.good();
  out = crypto::cn_fast_hash(blob.data(), blob.size());
  return ok;
}

crypto::hash get_transaction_prefix_hash(const transaction_prefix& prefix)
{
  crypto::hash h{};
  get_transaction_prefix_hash(prefix, h);
  return h;
}

} // namespace zazorededa
