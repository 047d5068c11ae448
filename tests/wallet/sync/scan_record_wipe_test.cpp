// A scanned output's record holds the derivation its output matched under, made with the
// view key: read for in every heap block freed while records are filled and dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_support.h"
#include "freed_memory_check.h"
#include "wallet/engine/vivero2.h"
#include "wallet/engine/scan_types.h"

namespace {

using record = tools::vivero2::tx_scan_info_t;
using found = std::optional<zazorededa::subaddress_receive_info>;

crypto::key_derivation marked_derivation()
{
  static const char marker[] = "derivation-made-with-view-key-01";
  static_assert(sizeof(marker) - 1 == sizeof(crypto::key_derivation), "one marker per derivation");
  crypto::key_derivation d;
  std::memcpy(&d, marker, sizeof(d));
  return d;
}

std::string bytes_of(const crypto::key_derivation& d)
{
  return std::string(reinterpret_cast<const char*>(&d), sizeof(d));
}

} // namespace

TEST(scan_record_wipe, a_dropped_record_leaves_no_derivation_behind)
{
  const crypto::key_derivation derivation = marked_derivation();
  const found match =
    zazorededa::subaddress_receive_info{{0, 3}, derivation};
  const std::vector<std::string> needles{bytes_of(derivation)};

  // The engine, the output and the precomputed matches exist before any inspection.
  const std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  zazorededa::tx_out out;
  out.amount = 7;
  out.target = zazorededa::txout_to_key{};
  tools::vivero2::is_out_data precomputed;
  precomputed.received.assign(4, match);

  struct drop_case
  {
    const char* what;
    void (*fill)(std::vector<record>&, const found&,
                 const tools::vivero2&, const zazorededa::tx_out&, const tools::vivero2::is_out_data&);
  };
  const drop_case cases[] = {
    {"kept from a match",
     [](std::vector<record>& records, const found& m, const tools::vivero2&, const zazorededa::tx_out&,
        const tools::vivero2::is_out_data&) {
       for (record& r : records)
         tools::scan_records::keep_match(r.received, m);
     }},
    {"a match kept over another, then copied",
     [](std::vector<record>& records, const found& m, const tools::vivero2&, const zazorededa::tx_out&,
        const tools::vivero2::is_out_data&) {
       for (record& r : records)
       {
         tools::scan_records::keep_match(r.received, m);
         tools::scan_records::keep_match(r.received, m);
       }
       const std::vector<record> copy = records;
       EXPECT_TRUE(copy.back().received);
     }},
    {"the engine's check with precomputed matches",
     [](std::vector<record>& records, const found&, const tools::vivero2& engine, const zazorededa::tx_out& o,
        const tools::vivero2::is_out_data& data) {
       for (std::size_t i = 0; i < records.size(); ++i)
       {
         engine.check_acc_out_precomp(o, crypto::key_derivation{}, {}, i, &data, records[i]);
         EXPECT_FALSE(records[i].error);
         EXPECT_EQ(7u, records[i].money_transfered);
       }
     }},
  };
  for (const drop_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    bool matched = false;
    const auto r = freed_memory_check::during(needles, [&] {
      std::vector<record> records(4);
      c.fill(records, match, *w, out, precomputed);
      matched = records[2].received && records[2].received->index.minor == 3 &&
                std::memcmp(&records[2].received->derivation, &derivation, sizeof(derivation)) == 0;
    });
    EXPECT_TRUE(matched);
    EXPECT_GT(r.freed, 0);
    EXPECT_EQ(0, r.holding);
  }
}
