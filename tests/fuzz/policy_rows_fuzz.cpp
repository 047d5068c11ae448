// Policy-table values as another writer of the store file could leave them: the first
// byte picks the table, the rest is the value. A decode either refuses with a storage
// error or returns what encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blockchain_db/lmdb/db_lmdb_policy.h"

using namespace zazorededa::tvrl_policy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0)
    return 0;
  std::vector<std::uint8_t> value(data + 1, data + size);
  MDB_val v{value.size(), value.data()};
  try
  {
    if (data[0] & 1)
    {
      const stored_lock lock = decode_lock(v);
      if (encode(lock) != value)
        std::abort();
    }
    else
    {
      const snapshot s = decode_snapshot(v);
      if (encode_snapshot(s) != value || !counters_valid(s.counters))
        std::abort();
    }
  }
  catch (const storage_error&)
  {
  }
  return 0;
}
