// Per-amount output statistics: counts with how many are spendable and recent, and the
// cumulative per-height distribution of one amount.
#include "blockchain_db/lmdb/db_lmdb_records.h"

namespace zazorededa {

using namespace lmdb_records;

namespace {
// An output may be a ring member once its block is this many blocks below the chain height.
constexpr std::uint64_t spendable_age = 10;
constexpr std::size_t record_height_offset = offsetof(amount_output_record, data) + offsetof(output_data_t, height);
} // namespace

std::map<std::uint64_t, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>
DeradizeraRADI::get_output_histogram(const std::vector<std::uint64_t>& amounts, bool unlocked,
                                     std::uint64_t recent_cutoff, std::uint64_t min_count) const
{
  RECORDS_TRACE("get_output_histogram");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_amounts);

  std::map<std::uint64_t, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> histogram;
  MDB_val k, v;
  if (amounts.empty())
  {
    MDB_cursor_op op = MDB_FIRST;
    for (;;)
    {
      int res = mdb_cursor_get(cur, &k, &v, op);
      op = MDB_NEXT_NODUP;
      if (res == MDB_NOTFOUND)
        break;
      if (res)
        throw0(DB_ERROR(with_lmdb("Failed to enumerate outputs: ", res).c_str()));
      std::size_t count;
      if ((res = mdb_cursor_count(cur, &count)))
        throw0(DB_ERROR(with_lmdb("Failed to enumerate outputs: ", res).c_str()));
      const std::uint64_t amount = read_field<std::uint64_t>(k, 0);
      if (count >= min_count)
        histogram[amount] = std::make_tuple(std::uint64_t(count), 0, 0);
    }
  }
  else
  {
    for (std::uint64_t amount : amounts)
    {
      std::uint64_t key_amount = amount;
      k = MDB_val{sizeof(key_amount), &key_amount};
      int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
      if (res == MDB_NOTFOUND)
      {
        if (min_count == 0)
          histogram[amount] = std::make_tuple(0, 0, 0);
        continue;
      }
      std::size_t count = 0;
      if (res == 0)
        res = mdb_cursor_count(cur, &count);
      if (res)
        throw0(DB_ERROR(with_lmdb("Failed to enumerate outputs: ", res).c_str()));
      if (count >= min_count)
        histogram[amount] = std::make_tuple(std::uint64_t(count), 0, 0);
    }
  }

  if (unlocked || recent_cutoff > 0)
  {
    const std::uint64_t chain_height = height();
    for (auto& entry : histogram)
    {
      const std::uint64_t amount = entry.first;
      std::uint64_t n = std::get<0>(entry.second);
      while (n > 0)
      {
        const tx_out_index toi = get_output_tx_and_index(amount, n - 1);
        const std::uint64_t h = get_tx_block_height(toi.first);
        if (h + spendable_age <= chain_height)
          break;
        --n;
      }
      std::get<1>(entry.second) = n;
      if (recent_cutoff)
      {
        std::uint64_t recent = 0;
        while (n > 0)
        {
          const tx_out_index toi = get_output_tx_and_index(amount, n - 1);
          const std::uint64_t h = get_tx_block_height(toi.first);
          if (get_block_timestamp(h) < recent_cutoff)
            break;
          --n;
          ++recent;
        }
        std::get<2>(entry.second) = recent;
      }
    }
  }
  return histogram;
}

bool DeradizeraRADI::get_output_distribution(std::uint64_t amount, std::uint64_t from_height, std::uint64_t to_height,
                                             std::vector<std::uint64_t>& distribution, std::uint64_t& base) const
{
  RECORDS_TRACE("get_output_distribution");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_amounts);

  distribution.clear();
  const std::uint64_t chain_height = height();
  if (from_height >= chain_height)
    return false;
  // Entries past the upper height could only be partly counted: the list ends there.
  std::uint64_t last = chain_height - 1;
  if (to_height != 0)
    last = std::min(last, std::max(to_height, from_height));
  distribution.assign(last - from_height + 1, 0);

  base = 0;
  std::uint64_t key_amount = amount;
  MDB_val k = {sizeof(key_amount), &key_amount};
  MDB_val v;
  MDB_cursor_op op = MDB_SET;
  for (;;)
  {
    int res = mdb_cursor_get(cur, &k, &v, op);
    op = MDB_NEXT_DUP;
    if (res == MDB_NOTFOUND)
      break;
    if (res)
      throw0(DB_ERROR("Failed to enumerate outputs"));
    if (v.mv_size < record_height_offset + sizeof(std::uint64_t))
      throw0(DB_ERROR("Invalid output_amounts record size"));
    const std::uint64_t h = read_field<std::uint64_t>(v, record_height_offset);
    if (to_height != 0 && h > to_height)
      break;
    if (h >= from_height)
    {
      if (h - from_height < distribution.size())
        distribution[h - from_height] += 1;
    }
    else
      base += 1;
  }

  distribution[0] += base;
  for (std::size_t n = 1; n < distribution.size(); ++n)
    distribution[n] += distribution[n - 1];
  base = 0;
  return true;
}

} // namespace zazorededa
