// Decoding of the daemon's transaction entries in each of its shapes, with the ids
// worked out here from the blob's parts by Keccak, and every refusal with its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <string>

#include "log_capture.h"
#include "manual_chain_clock.h"
#include "orvik/hex.h"
#include "orvik/span.h"
#include "pool_entry_lines.h"
#include "test_chain_builder.h"
#include "test_paths.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace
{
using entry_t = zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry;

std::string hex(const std::string& bytes)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(
    reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
std::string hex(const crypto::hash& h) { return orvik::to_hex::string(orvik::as_byte_span(h)); }
std::string upper(std::string s)
{
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}
crypto::hash keccak(const std::string& bytes)
{
  crypto::hash h;
  crypto::cn_fast_hash(bytes.data(), bytes.size(), h);
  return h;
}

// One transaction's blob cut into its prefix, RingCT base and prunable part.
struct sample
{
  std::string blob, pruned, prunable;
  crypto::hash id{}, prunable_hash{};
};

sample cut(const zazorededa::transaction& made)
{
  sample s;
  s.blob = zazorededa::tx_to_blob(made);
  zazorededa::transaction parsed;
  EXPECT_TRUE(zazorededa::parse_and_validate_tx_from_blob(s.blob, parsed));
  const std::size_t prefix = parsed.prefix_size, unprunable = parsed.unprunable_size;
  // A version-1 transaction's prunable part is its signatures, after the prefix.
  const std::size_t kept = made.version == 1 ? prefix : unprunable;
  s.pruned = s.blob.substr(0, kept);
  s.prunable = s.blob.substr(kept);
  s.prunable_hash = keccak(s.prunable);
  if (made.version == 1)
    s.id = keccak(s.blob);
  else
  {
    const crypto::hash parts[3] = {keccak(s.blob.substr(0, prefix)), keccak(s.blob.substr(prefix, unprunable - prefix)),
                                   s.prunable_hash};
    s.id = keccak(std::string(reinterpret_cast<const char*>(parts), sizeof(parts)));
  }
  return s;
}

struct samples
{
  sample v2, v1;
  samples()
  {
    test_chain::builder b(std::make_shared<manual_chain_clock>());
    v2 = cut(b.make_v2_tx(2, 2, 4));
    v1 = cut(b.make_v1_tx({10, 20}, 1, 3));
  }
};

const samples& the_samples()
{
  static const samples s;
  return s;
}

struct entry_case
{
  const char* name;
  std::function<entry_t(const samples&)> make;
  bool ok;
  const char* line;       // expected error line, or null for none
  bool v1 = false;        // id expected: the version-1 sample's
};

entry_t whole(const sample& s, const std::string& claimed)
{
  entry_t e;
  e.as_hex = hex(s.blob);
  e.tx_hash = claimed;
  return e;
}
entry_t split(const sample& s, const std::string& claimed)
{
  entry_t e;
  e.pruned_as_hex = hex(s.pruned);
  e.prunable_as_hex = hex(s.prunable);
  e.tx_hash = claimed;
  return e;
}
entry_t pruned(const sample& s, const std::string& prunable_hash, const std::string& claimed)
{
  entry_t e;
  e.pruned_as_hex = hex(s.pruned);
  e.prunable_hash = prunable_hash;
  e.tx_hash = claimed;
  return e;
}

const char* const differs = "Response claims a different hash than the data yields";
} // namespace

TEST(pool_entries, every_shape_and_refusal)
{
  const entry_case cases[] = {
    {"whole, right id", [](const samples& s) { return whole(s.v2, hex(s.v2.id)); }, true, nullptr},
    {"whole, id in upper case", [](const samples& s) { return whole(s.v2, upper(hex(s.v2.id))); }, false, differs},
    {"whole, no id", [](const samples& s) { return whole(s.v2, ""); }, true, nullptr},
    {"whole, other id", [](const samples& s) { return whole(s.v2, hex(s.v1.id)); }, false, differs},
    {"whole version 1", [](const samples& s) { return whole(s.v1, hex(s.v1.id)); }, true, nullptr, true},
    {"whole, odd length",
     [](const samples& s) {
       entry_t e = whole(s.v2, "");
       e.as_hex.pop_back();
       return e;
     },
     false, "Failed to parse tx data"},
    {"whole, not hex",
     [](const samples& s) {
       entry_t e = whole(s.v2, "");
       e.as_hex[4] = 'x';
       return e;
     },
     false, "Failed to parse tx data"},
    {"whole, cut short",
     [](const samples& s) {
       entry_t e = whole(s.v2, "");
       e.as_hex.resize(e.as_hex.size() - 2);
       return e;
     },
     false, "Invalid tx data"},
    {"whole wins over the other fields",
     [](const samples& s) {
       entry_t e = pruned(s.v1, "zz", "");
       e.as_hex = hex(s.v2.blob);
       return e;
     },
     true, nullptr},
    {"two texts, right id", [](const samples& s) { return split(s.v2, hex(s.v2.id)); }, true, nullptr},
    {"two texts, other id", [](const samples& s) { return split(s.v2, hex(s.v1.id)); }, false, differs},
    {"two texts, version 1", [](const samples& s) { return split(s.v1, ""); }, true, nullptr, true},
    {"prunable text without the pruned one",
     [](const samples& s) {
       entry_t e = split(s.v2, hex(s.v2.id));
       e.pruned_as_hex.clear();
       e.prunable_hash = hex(s.v2.prunable_hash);
       return e;
     },
     false, nullptr},
    {"pruned with prunable hash, id computed, claim not read",
     [](const samples& s) { return pruned(s.v2, hex(s.v2.prunable_hash), "not an id"); }, true, nullptr},
    {"pruned with prunable hash in upper case",
     [](const samples& s) { return pruned(s.v2, upper(hex(s.v2.prunable_hash)), ""); }, true, nullptr},
    {"prunable hash of 63 digits",
     [](const samples& s) { return pruned(s.v2, hex(s.v2.prunable_hash).substr(1), ""); }, false,
     "Failed to parse prunable hash"},
    {"prunable hash of 65 digits",
     [](const samples& s) { return pruned(s.v2, hex(s.v2.prunable_hash) + "0", ""); }, false,
     "Failed to parse prunable hash"},
    {"pruned part not hex",
     [](const samples& s) {
       entry_t e = pruned(s.v2, hex(s.v2.prunable_hash), "");
       e.pruned_as_hex += "0";
       return e;
     },
     false, "Failed to parse pruned data"},
    {"pruned part cut short",
     [](const samples& s) {
       entry_t e = pruned(s.v2, hex(s.v2.prunable_hash), "");
       e.pruned_as_hex.resize(e.pruned_as_hex.size() / 2 & ~std::size_t(1));
       return e;
     },
     false, "Invalid base tx data"},
    {"version 1 pruned takes the claimed id",
     [](const samples& s) { return pruned(s.v1, hex(s.v1.prunable_hash), hex(s.v1.id)); }, true, nullptr, true},
    {"version 1 pruned without an id",
     [](const samples& s) { return pruned(s.v1, hex(s.v1.prunable_hash), ""); }, false, "Failed to parse tx hash"},
    {"version 1 pruned with a short id",
     [](const samples& s) { return pruned(s.v1, hex(s.v1.prunable_hash), hex(s.v1.id).substr(1)); }, false,
     "Failed to parse tx hash"},
    {"pruned without prunable hash", [](const samples& s) { return pruned(s.v2, "", hex(s.v2.id)); }, false, nullptr},
    {"nothing at all", [](const samples& s) { return entry_t{}; }, false, nullptr},
  };
  const samples& s = the_samples();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    log_capture log("wallet.vivero2:ERROR");
    zazorededa::transaction tx;
    crypto::hash id{};
    const bool ok = tools::vivero2::get_pruned_tx(c.make(s), tx, id);
    EXPECT_EQ(c.ok, ok);
    if (ok)
    {
      EXPECT_EQ(hex(c.v1 ? s.v1.id : s.v2.id), hex(id));
      EXPECT_EQ(c.v1 ? 1u : 2u, tx.version);
    }
    const std::string text = log.text();
    if (c.line)
      EXPECT_NE(std::string::npos, text.find(std::string("wallet.vivero2|ERROR|") + c.line)) << text;
    else
      EXPECT_EQ(std::string::npos, text.find("wallet.vivero2|")) << text;
  }
}

TEST(pool_entries, an_id_not_asked_for_is_refused)
{
  const samples& s = the_samples();
  const std::unordered_set<crypto::hash> asked = {s.v1.id};
  zazorededa::transaction tx;
  crypto::hash id{};
  {
    log_capture log("wallet.vivero2:ERROR");
    EXPECT_FALSE(tools::vivero2::get_pruned_tx(whole(s.v2, ""), asked, tx, id));
    EXPECT_TRUE(log.has("wallet.vivero2|ERROR|Got txid <" + hex(s.v2.id) + "> which we did not ask for"))
      << log.text();
  }
  EXPECT_TRUE(tools::vivero2::get_pruned_tx(whole(s.v1, ""), asked, tx, id));
  EXPECT_EQ(hex(s.v1.id), hex(id));
  // A bad entry stays refused for its own reason.
  log_capture log("wallet.vivero2:ERROR");
  EXPECT_FALSE(tools::vivero2::get_pruned_tx(whole(s.v1, upper(hex(s.v1.id))), asked, tx, id));
  EXPECT_TRUE(log.has(differs));
  EXPECT_FALSE(log.has("did not ask for"));
}

// The fuzz target starts from the committed seeds: each one must be an entry the engine
// accepts, read the way the target reads its input (five lines). With POOL_ENTRY_SEEDS
// set, a new set (one entry of each shape) is written into that folder first.
TEST(pool_entries, fuzz_seeds_are_accepted_entries)
{
  const samples& s = the_samples();
  const auto line = [](const entry_t& e) {
    return e.tx_hash + "\n" + e.as_hex + "\n" + e.pruned_as_hex + "\n" + e.prunable_as_hex + "\n" + e.prunable_hash;
  };
  const std::pair<const char*, entry_t> seeds[] = {
    {"whole_v2", whole(s.v2, hex(s.v2.id))},
    {"whole_v1", whole(s.v1, "")},
    {"split_v2", split(s.v2, hex(s.v2.id))},
    {"pruned_v2", pruned(s.v2, hex(s.v2.prunable_hash), "")},
    {"pruned_v1", pruned(s.v1, hex(s.v1.prunable_hash), hex(s.v1.id))},
  };
  if (const char* dir = std::getenv("POOL_ENTRY_SEEDS"))
    for (const auto& seed : seeds)
      std::ofstream(std::string(dir) + "/" + seed.first, std::ios::binary) << line(seed.second);

  for (const auto& seed : seeds)
  {
    SCOPED_TRACE(seed.first);
    std::ifstream in(test_paths::source("/tests/fuzz/pool_entry_corpus/") + seed.first, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const entry_t e = pool_entry_lines::read(input);
    // The shape of each seed is the one its name says.
    EXPECT_EQ(seed.second.as_hex.empty(), e.as_hex.empty());
    EXPECT_EQ(seed.second.pruned_as_hex.empty(), e.pruned_as_hex.empty());
    EXPECT_EQ(seed.second.prunable_as_hex.empty(), e.prunable_as_hex.empty());
    EXPECT_EQ(seed.second.tx_hash.empty(), e.tx_hash.empty());
    zazorededa::transaction tx;
    crypto::hash id{};
    EXPECT_TRUE(tools::vivero2::get_pruned_tx(e, tx, id));
  }
}
