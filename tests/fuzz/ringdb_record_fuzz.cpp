// Stored ring records from a shared ring database file: the first byte picks what the
// rest is. 0: a record value, read in both forms under a fixed key image and wallet key;
// 1: a deciphered record, parsed with and without the marker; 2: two table keys split at
// the second byte's offset, ordered both ways. Anything may be refused with an exception
// of ours; nothing may crash, and what parses must write back the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "orvik/log.h"
#include "wallet/rings/ringdb.h"
#include "wallet/rings/ringdb_records.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_checks.h"

namespace
{
using namespace tools::ringdb_records;

// The seeds (make_ringdb_record_seeds.py) are made under these two.
crypto::key_image fixed_image()
{
  crypto::key_image ki;
  for (std::size_t i = 0; i < sizeof(ki); ++i)
    reinterpret_cast<std::uint8_t*>(&ki)[i] = static_cast<std::uint8_t>(i);
  return ki;
}

crypto::chacha_key fixed_key()
{
  crypto::chacha_key key;
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(32 + i);
  return key;
}

void check(bool ok)
{
  if (!ok)
    std::abort();
}

void parse(const std::string& plaintext, std::uint64_t marker)
{
  std::vector<std::uint64_t> ring;
  try
  {
    bool seen = false;
    ring = decompress_ring(plaintext, marker, &seen);
    check(!marker || seen || ring.empty());
  }
  catch (const tools::error::wallet_internal_error&)
  {
    return;
  }
  std::string again = marker ? tools::get_varint_data(marker) : std::string();
  for (const std::uint64_t v : ring)
    again += tools::get_varint_data(v);
  // Every byte but a cut-short end is canonical, so writing back never takes more room.
  check(ring.empty() || again.size() <= plaintext.size());
  check(ring.empty() || decompress_ring(again, marker) == ring);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static const bool quiet = [] {
    mlog_configure("", false);
    mlog_set_log("*:FATAL");
    return true;
  }();
  (void)quiet;
  if (size < 1)
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3)
  {
  case 0:
  {
    static const crypto::key_image ki = fixed_image();
    static const crypto::chacha_key key = fixed_key();
    try
    {
      const std::vector<std::uint64_t> relative = read_ring_value(rest, ki, key);
      check(relative.size() <= rest.size());
      check(zazorededa::relative_output_offsets_to_absolute(relative).size() == relative.size());
    }
    catch (const tools::error::wallet_internal_error&)
    {
    }
    break;
  }
  case 1:
    parse(rest, ring_marker);
    parse(rest, 0);
    break;
  default:
  {
    const std::size_t split = rest.empty() ? 0 : static_cast<std::uint8_t>(rest[0]) % rest.size();
    const std::string a = rest.substr(0, split), b = rest.substr(split);
    MDB_val va{a.size(), const_cast<char*>(a.data())}, vb{b.size(), const_cast<char*>(b.data())};
    const int ab = compare_hash32(&va, &vb), ba = compare_hash32(&vb, &va);
    check(ab == -ba && ab >= -1 && ab <= 1);
    check(compare_hash32(&va, &va) == 0);
    break;
  }
  }
  return 0;
}
