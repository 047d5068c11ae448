// Older wallet files from outside (a damaged or crafted cache): every legacy reader over
// the same bytes, in the archive kind this target is built for. Readers may refuse by
// throwing; nothing may crash, leak or allocate beyond what the input can justify.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

#include "wallet/legacy/legacy_readers.h"
#include "wallet/legacy/legacy_records_internal.h"

#ifndef LEGACY_FUZZ_KIND
#error "LEGACY_FUZZ_KIND names the archive kind"
#endif

namespace lg = tools::legacy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::function<void(lg::legacy_archive&)> readers[] = {
    [](lg::legacy_archive& ar) { tools::wallet_cache_record r; lg::read_wallet_cache(ar, r); },
    [](lg::legacy_archive& ar) { zazorededa::transaction t; lg::read_transaction(ar, t); },
    [](lg::legacy_archive& ar) { rct::rctSig s; lg::read_rct_sig(ar, s); },
    [](lg::legacy_archive& ar) { rct::multisig_out m; lg::read_multisig_out(ar, m); },
    [](lg::legacy_archive& ar) { tools::transfer_details t; lg::read_transfer(ar, t); },
    [](lg::legacy_archive& ar) { tools::unconfirmed_transfer_details u; lg::read_unconfirmed_transfer(ar, u); },
    [](lg::legacy_archive& ar) { tools::confirmed_transfer_details c; lg::read_confirmed_transfer(ar, c); },
    [](lg::legacy_archive& ar) { tools::payment_details p; lg::read_payment(ar, p); },
  };
  for (const auto& read : readers)
  {
    try
    {
      lg::legacy_archive ar(data, size, lg::archive_kind::LEGACY_FUZZ_KIND);
      read(ar);
    }
    catch (const std::exception&)
    {
    }
  }
  return 0;
}
