// Working records of output scanning, shared by the batch pipeline (which fills the
// per-transaction caches on the compute pool) and the transaction processing (which reads
// them on the refresh thread). The engine names them as its own nested types.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "crypto/crypto.h"
#include "orvik/memwipe.h"
#include "ringct/rctTypes.h"
#include "zazorededa_basic/key_image_room.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace tools
{
namespace scan_records
{
// Subaddresses in (major, minor) order, so per-subaddress results come out the same on
// every run.
struct subaddress_index_less
{
  bool operator()(const zazorededa::subaddress_index& a, const zazorededa::subaddress_index& b) const
  {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
  }
};
using subaddress_amounts = std::map<zazorededa::subaddress_index, std::uint64_t, subaddress_index_less>;
using subaddress_amount_lists =
  std::map<zazorededa::subaddress_index, std::vector<std::uint64_t>, subaddress_index_less>;

// A matched subaddress with the derivation it matched under: made with the view key, so
// wiped wherever the copy dies.
using received_match = tools::scrubbed<zazorededa::subaddress_receive_info>;

// Keeps a match (or none) in its wiping form.
inline void keep_match(std::optional<received_match>& to, const std::optional<zazorededa::subaddress_receive_info>& from)
{
  if (!from)
  {
    to.reset();
    return;
  }
  if (!to)
    to.emplace();
  static_cast<zazorededa::subaddress_receive_info&>(*to) = *from;
}

// The outcome of checking and scanning one output against the account.
struct tx_scan_info_t
{
  // The secret half sits in locked pages and is wiped with the record.
  zazorededa::keypair in_ephemeral{};
  crypto::key_image key_image{};
  rct::key mask{};
  // Accepted amount; set only when the scan succeeds.
  std::uint64_t amount = 0;
  // Found amount: the clear amount, else the decoded one.
  std::uint64_t money_transfered = 0;
  bool error = true;
  std::optional<received_match> received;
};

// One transaction public key, its derivation and, per output checked, the subaddress
// that the output pays (nothing when it pays none of ours).
struct is_out_data
{
  crypto::public_key pkey{};
  crypto::key_derivation derivation{};
  std::vector<std::optional<zazorededa::subaddress_receive_info>> received;
};

// The one-time public key and key image of a matched output under the derivation and
// subaddress it matched with, made together with the batch's other matched outputs.
struct owned_output_keys
{
  std::size_t out_index = 0;
  crypto::key_derivation derivation{};
  zazorededa::subaddress_index index{0, 0};
  zazorededa::known_output_keys keys;
  // The amount commitment that the output's amount and mask make equals the one on the
  // chain: the processing does not make it again.
  bool commitment_checked = false;
  // With commitment_checked, the mask and amount that made it, decoded once for both;
  // wiped with the batch's caches.
  rct::key mask{};
  std::uint64_t amount = 0;
};

// What the pipeline prepares for one transaction of a batch. All may be empty; the
// processing then computes everything itself.
struct tx_cache_data
{
  std::vector<zazorededa::tx_extra_field_variant> tx_extra_fields;
  std::vector<is_out_data> primary;
  std::vector<is_out_data> additional;
  std::vector<owned_output_keys> owned;

  bool empty() const { return tx_extra_fields.empty() && primary.empty() && additional.empty(); }
};
} // namespace scan_records
} // namespace tools
