// Transactions, their inputs and outputs in the legacy archives.
#include "wallet/legacy/legacy_readers.h"
#include "wallet/legacy/legacy_values.h"

namespace tools
{
namespace legacy
{
namespace
{
void read_bytes(legacy_archive& ar, std::vector<std::uint8_t>& v) { read_plain_vector(ar, v); }

void read_script_output(legacy_archive& ar, zazorededa::txout_to_script& v)
{
  if (!begin(ar, "txout_to_script"))
    return;
  read_record_vector(ar, "vector<crypto::public_key>", v.keys, read_public_key);
  read_bytes(ar, v.script);
}

// The kind index of a variant; an index past the kinds is the archive's unsupported version.
std::int32_t read_kind(legacy_archive& ar, const char* variant_key, bool& has_data)
{
  has_data = begin(ar, variant_key);
  if (!has_data)
    return 0;
  const std::int32_t which = ar.read_i32();
  if (which >= 5)
    throw legacy_archive_error(legacy_archive_error::unsupported_version, "unsupported version");
  // A negative index names no kind at all.
  if (which < 0)
    throw legacy_archive_error(legacy_archive_error::malformed_data, "negative variant kind");
  return which;
}

void read_input(legacy_archive& ar, zazorededa::txin_v& v)
{
  bool has_data = false;
  const std::int32_t which = read_kind(ar, "txin_v", has_data);
  if (!has_data)
    return;
  switch (which)
  {
  case 0:
  {
    zazorededa::txin_gen in;
    if (begin(ar, "txin_gen"))
      in.height = ar.read_u64();
    v = in;
    break;
  }
  case 1:
  {
    zazorededa::txin_to_script in;
    if (begin(ar, "txin_to_script"))
    {
      read_hash(ar, in.prev);
      in.prevout = ar.read_u64();
      read_bytes(ar, in.sigset);
    }
    v = std::move(in);
    break;
  }
  case 2:
  {
    zazorededa::txin_to_scripthash in;
    if (begin(ar, "txin_to_scripthash"))
    {
      read_hash(ar, in.prev);
      in.prevout = ar.read_u64();
      read_script_output(ar, in.script);
      read_bytes(ar, in.sigset);
    }
    v = std::move(in);
    break;
  }
  case 3:
  {
    zazorededa::txin_to_key in;
    if (begin(ar, "txin_to_key"))
    {
      in.amount = ar.read_u64();
      read_plain_vector(ar, in.key_offsets);
      read_key_image(ar, in.k_image);
    }
    v = std::move(in);
    break;
  }
  default:
  {
    zazorededa::txin_from_stake in;
    if (begin(ar, "txin_from_stake"))
    {
      read_hash(ar, in.transaction_id);
      in.output_index = ar.read_u64();
      read_signature(ar, in.authorization);
    }
    v = in;
    break;
  }
  }
}

void read_view_tag(legacy_archive& ar, crypto::view_tag& v) { read_fixed(ar, "crypto::view_tag", &v.data, 1); }

void read_target(legacy_archive& ar, zazorededa::txout_target_variant& v)
{
  bool has_data = false;
  const std::int32_t which = read_kind(ar, "txout_target_v", has_data);
  if (!has_data)
    return;
  switch (which)
  {
  case 0:
  {
    zazorededa::txout_to_script out;
    read_script_output(ar, out);
    v = std::move(out);
    break;
  }
  case 1:
  {
    zazorededa::txout_to_scripthash out;
    if (begin(ar, "txout_to_scripthash"))
      read_hash(ar, out.hash);
    v = out;
    break;
  }
  case 2:
  {
    zazorededa::txout_to_key out;
    if (begin(ar, "txout_to_key"))
      read_public_key(ar, out.key);
    v = out;
    break;
  }
  case 3:
  {
    zazorededa::txout_to_tagged_key out;
    if (begin(ar, "txout_to_tagged_key"))
    {
      read_public_key(ar, out.key);
      read_view_tag(ar, out.view_tag);
    }
    v = out;
    break;
  }
  default:
  {
    zazorededa::txout_to_stake out;
    if (begin(ar, "txout_to_stake"))
    {
      read_public_key(ar, out.key);
      read_view_tag(ar, out.view_tag);
      out.principal = ar.read_u64();
      out.term_days = ar.read_u16();
    }
    v = out;
    break;
  }
  }
}

void read_output(legacy_archive& ar, zazorededa::tx_out& v)
{
  if (!begin(ar, "tx_out"))
    return;
  v.amount = ar.read_u64();
  read_target(ar, v.target);
}

void read_prefix_fields(legacy_archive& ar, zazorededa::transaction_prefix& v)
{
  v.version = ar.read_u64();
  v.unlock_time = ar.read_u64();
  v.staking_fee = v.version == 3 ? ar.read_u64() : 0;
  read_record_vector(ar, "vector<txin_v>", v.vin, read_input);
  read_record_vector(ar, "vector<tx_out>", v.vout, read_output);
  read_bytes(ar, v.extra);
}

void read_signature_list(legacy_archive& ar, std::vector<crypto::signature>& v)
{
  read_record_vector(ar, "vector<crypto::signature>", v, read_signature);
}
} // namespace

void read_transaction(legacy_archive& ar, zazorededa::transaction& v)
{
  if (!begin(ar, "transaction"))
    return;
  read_prefix_fields(ar, v);
  if (v.version == 1)
  {
    read_record_vector(ar, "vector<vector<crypto::signature>>", v.signatures, read_signature_list);
    return;
  }
  read_rct_sig_base(ar, v.rct_signatures);
  if (v.rct_signatures.type != rct::rct_type::null)
    read_rct_sig_prunable(ar, v.rct_signatures.p);
}

void read_transaction_prefix(legacy_archive& ar, zazorededa::transaction_prefix& v)
{
  if (!begin(ar, "transaction_prefix"))
    return;
  read_prefix_fields(ar, v);
}
} // namespace legacy
} // namespace tools
