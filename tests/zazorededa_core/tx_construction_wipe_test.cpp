// What RingCT signing leaves in freed heap blocks while a transaction is built: neither
// the spent output's one-time secret and mask nor the new outputs' masks, whether signing
// completes or the device fails half-way through it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "device/device_default.hpp"
#include "freed_memory_check.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_core/spent_output_keys.h"
#include "zazorededa_core/tx_construction.h"

using namespace zazorededa;

namespace {

const rct::RCTConfig bp_plus{rct::range_proof_kinds::padded_bulletproof, 4};

// The software device; it can fail the last step of every ring signature, and keeps the
// output masks it derives in fixed storage (no heap block of its own to inspect).
class signing_device : public hw::core::device_default
{
public:
  bool fail_signing = false;
  std::array<rct::key, 4> masks{};
  std::size_t mask_count = 0;

  rct::key genCommitmentMask(const rct::key& amount_key) override
  {
    const rct::key mask = device_default::genCommitmentMask(amount_key);
    if (mask_count < masks.size())
      masks[mask_count++] = mask;
    return mask;
  }
  bool clsag_sign(const rct::key& c, const rct::key& a, const rct::key& p, const rct::key& z, const rct::key& mu_P,
                  const rct::key& mu_C, rct::key& s) override
  {
    if (fail_signing)
      throw std::runtime_error("device unplugged");
    return device_default::clsag_sign(c, a, p, z, mu_P, mu_C, s);
  }
};

template <typename T>
std::string bytes_of(const T& v)
{
  return std::string(reinterpret_cast<const char*>(&v), sizeof(T));
}

// One output of the sender's, spent in a ring of 11 random members, paid to a stranger
// and back as change. Everything but the device is fixed, so two runs derive the same
// secrets.
struct spend
{
  account_base sender;
  subaddress_table subaddresses;
  tx_source_entry source;
  std::vector<tx_destination_entry> dsts;
  crypto::secret_key tx_key;
  crypto::secret_key one_time_secret;

  spend()
  {
    sender.generate();
    const account_keys& keys = sender.get_keys();
    subaddresses[keys.m_account_address.m_spend_public_key] = {0, 0};

    crypto::public_key paying_tx_pub;
    crypto::secret_key paying_tx_sec;
    crypto::generate_keys(paying_tx_pub, paying_tx_sec);
    crypto::key_derivation derivation;
    EXPECT_TRUE(crypto::generate_key_derivation(paying_tx_pub, keys.m_view_secret_key, derivation));
    crypto::derive_secret_key(derivation, 0, keys.m_spend_secret_key, one_time_secret);
    crypto::public_key one_time_public;
    EXPECT_TRUE(crypto::secret_key_to_public_key(one_time_secret, one_time_public));

    const std::uint64_t amount = 5000000000;
    source.mask = rct::skGen();
    const std::size_t real = 4;
    for (std::size_t i = 0; i < 11; ++i)
    {
      const rct::ctkey member = i == real ? rct::ctkey{rct::pk2rct(one_time_public), rct::commit(amount, source.mask)}
                                          : rct::ctkey{rct::pkGen(), rct::pkGen()};
      source.outputs.push_back({100 + 7 * i, member});
    }
    source.real_output = real;
    source.real_output_tx_key = paying_tx_pub;
    source.real_output_in_tx_index = 0;
    source.amount = amount;
    source.is_rct = true;

    account_base stranger;
    stranger.generate();
    tx_destination_entry to_stranger, change;
    to_stranger.addr = stranger.get_keys().m_account_address;
    to_stranger.amount = 1000000000;
    change.addr = keys.m_account_address;
    change.amount = amount - to_stranger.amount - 100000000;
    dsts = {to_stranger, change};
    crypto::public_key tx_pub;
    crypto::generate_keys(tx_pub, tx_key);
  }

  // The caller's side of one construction. Its source holds the input mask, so it is
  // made, and freed, outside any inspection.
  struct call
  {
    std::vector<tx_source_entry> sources;
    std::vector<tx_destination_entry> destinations;
    transaction tx;
  };
  call prepare() const { return {{source}, dsts, {}}; }

  // The construction through dev; true when it completed, false when it refused.
  bool build(signing_device& dev, call& c, spent_output_keys* kept = nullptr)
  {
    sender.set_device(dev);
    return construct_tx_with_tx_key(sender.get_keys(), subaddresses, c.sources, c.destinations,
                                    sender.get_keys().m_account_address, {}, c.tx, tx_key, {}, true, bp_plus, false,
                                    true, kept);
  }
};

} // namespace

TEST(tx_construction_wipe, signing_secrets_never_reach_a_freed_block)
{
  for (const bool device_fails : {false, true})
  {
    SCOPED_TRACE(device_fails ? "device fails while signing" : "signing completes");
    signing_device first, dev;
    first.fail_signing = dev.fail_signing = device_fails;
    spend s;
    // A first run finds the output masks; the inspected one derives the same.
    spend::call first_call = s.prepare();
    try
    {
      s.build(first, first_call);
    }
    catch (const std::runtime_error&)
    {
    }
    ASSERT_EQ(first.mask_count, 2u);

    std::vector<std::string> needles{bytes_of(s.one_time_secret), bytes_of(s.source.mask)};
    for (std::size_t i = 0; i < first.mask_count; ++i)
      needles.push_back(bytes_of(first.masks[i]));

    spend::call inspected = s.prepare();
    std::string error;
    bool built = false;
    const auto r = freed_memory_check::during(needles, [&] {
      try
      {
        built = s.build(dev, inspected);
      }
      catch (const std::runtime_error& e)
      {
        error = e.what();
      }
    });
    EXPECT_EQ(built, !device_fails);
    EXPECT_EQ(error, device_fails ? "device unplugged" : "");
    ASSERT_EQ(dev.mask_count, first.mask_count);
    for (std::size_t i = 0; i < dev.mask_count; ++i)
      EXPECT_EQ(0, std::memcmp(&dev.masks[i], &first.masks[i], sizeof(rct::key))) << i;
    EXPECT_GT(r.freed, 0);
    EXPECT_EQ(r.holding, 0);
  }
}

// A plan keeps the spent output's one-time secret for its later builds: neither those
// builds nor the end of the plan leave it in a freed block.
TEST(tx_construction_wipe, kept_input_secrets_never_reach_a_freed_block)
{
  signing_device dev;
  spend s;
  std::vector<spend::call> calls;
  for (int i = 0; i < 3; ++i)
    calls.push_back(s.prepare());
  std::size_t reused = 0;
  bool built = true;
  const auto r = freed_memory_check::during({bytes_of(s.one_time_secret)}, [&] {
    spent_output_keys kept;
    for (spend::call& c : calls)
      built = s.build(dev, c, &kept) && built;
    reused = kept.reused();
  });
  EXPECT_TRUE(built);
  EXPECT_EQ(2u, reused);
  EXPECT_GT(r.freed, 0);
  EXPECT_EQ(r.holding, 0);
}

// The inspection sees a secret left in a freed block.
TEST(tx_construction_wipe, the_inspection_sees_an_unwiped_copy)
{
  spend s;
  const std::vector<std::string> needles{bytes_of(s.one_time_secret)};
  const auto r = freed_memory_check::during(needles, [&] {
    std::vector<rct::key> copy(1, rct::to_key(s.one_time_secret));
  });
  EXPECT_EQ(r.holding, 1);
}
