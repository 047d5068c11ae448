// Freezing and thawing owned outputs by index and by key image, the multisig set check,
// and frozen outputs kept out of every selection.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "input_selection_support.h"
#include "../support/log_support.h"

namespace
{
using namespace selection_test;
using indices = std::vector<std::size_t>;

template <typename F>
std::string runtime_error_of(F&& f)
{
  try
  {
    f();
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "";
}

std::vector<bool> flags_of(tools::vivero2& w)
{
  std::vector<bool> out;
  for (const auto& td : access::transfers(w))
    out.push_back(td.m_frozen);
  return out;
}

struct frozen_outputs : ::testing::Test, owned_outputs
{
  void SetUp() override
  {
    for (std::uint64_t h : {100, 200, 300, 400, 500})
      receive(10, h);
  }
};

TEST_F(frozen_outputs, by_index)
{
  log_test::capture log("wallet.vivero2:ERROR");
  for (const auto& call : std::vector<std::function<void()>>{[&] { w->freeze(5); }, [&] { w->thaw(5); },
                                                             [&] { w->frozen(std::size_t(5)); }})
    EXPECT_EQ("Invalid transfer_details index", runtime_error_of(call));
  EXPECT_EQ(3u, log.count("wallet.vivero2|ERROR|Invalid transfer_details index")) << log.text();
  EXPECT_EQ((std::vector<bool>{false, false, false, false, false}), flags_of(*w));

  w->freeze(4);
  EXPECT_TRUE(w->frozen(std::size_t(4)));
  EXPECT_TRUE(w->frozen(at(4)));
  EXPECT_EQ((std::vector<bool>{false, false, false, false, true}), flags_of(*w));

  // A flag, not a count.
  w->freeze(1);
  w->freeze(1);
  w->thaw(1);
  EXPECT_FALSE(w->frozen(std::size_t(1)));
  w->thaw(1);
  EXPECT_FALSE(w->frozen(at(1)));
}

TEST_F(frozen_outputs, by_key_image)
{
  w->freeze(key_image_of(3));
  EXPECT_TRUE(at(2).m_frozen);
  EXPECT_TRUE(w->frozen(key_image_of(3)));
  w->thaw(key_image_of(3));
  EXPECT_FALSE(w->frozen(key_image_of(3)));

  EXPECT_EQ("Key image not found", runtime_error_of([&] { w->frozen(key_image_of(77)); }));
  EXPECT_EQ("Key image not found", runtime_error_of([&] { w->freeze(key_image_of(77)); }));

  // A multisig wallet's outputs hold only their partial key image until the signers'
  // parts are imported.
  at(0).m_key_image_known = false;
  at(0).m_key_image_partial = true;
  for (const auto& call : std::vector<std::function<void()>>{[&] { w->freeze(key_image_of(1)); },
                                                             [&] { w->thaw(key_image_of(1)); },
                                                             [&] { w->frozen(key_image_of(1)); }})
    EXPECT_EQ("Transfer detail lookups are not allowed for multisig partial key images", runtime_error_of(call));
  EXPECT_EQ((std::vector<bool>{false, false, false, false, false}), flags_of(*w));
}

// A pending multisig transaction spending key_images, with the nonce records naming
// source_images.
tools::pending_tx multisig_spend(const std::vector<crypto::key_image>& key_images,
                                 const std::vector<crypto::key_image>& source_images)
{
  tools::pending_tx ptx;
  for (const crypto::key_image& ki : key_images)
  {
    zazorededa::txin_to_key in;
    in.k_image = ki;
    ptx.tx.vin.push_back(in);
  }
  for (const crypto::key_image& ki : source_images)
  {
    zazorededa::tx_source_entry source;
    std::memcpy(source.multisig_data.ki.bytes, &ki, sizeof(ki));
    ptx.construction_data.sources.push_back(source);
  }
  return ptx;
}

TEST_F(frozen_outputs, multisig_sets)
{
  const crypto::key_image ours = key_image_of(2), not_ours = key_image_of(90), other = key_image_of(91);
  tools::multisig_tx_set empty;
  w->freeze(1);
  EXPECT_FALSE(w->frozen(empty));

  struct row
  {
    const char* what;
    std::vector<crypto::key_image> inputs, sources;
    bool expected;
  } rows[] = {
    {"input image of the frozen output", {not_ours, ours}, {not_ours, other}, true},
    {"source image of the frozen output", {not_ours}, {ours}, true},
    {"neither", {not_ours, other}, {other, not_ours}, false},
    {"an output of ours that is not frozen", {key_image_of(3)}, {key_image_of(3)}, false},
  };
  for (const row& r : rows)
  {
    tools::multisig_tx_set set;
    set.m_ptx.push_back(multisig_spend({other}, {other}));
    set.m_ptx.push_back(multisig_spend(r.inputs, r.sources));
    EXPECT_EQ(r.expected, w->frozen(set)) << r.what;
  }
  w->thaw(1);
  tools::multisig_tx_set thawed;
  thawed.m_ptx.push_back(multisig_spend({ours}, {ours}));
  EXPECT_FALSE(w->frozen(thawed));
}

TEST_F(frozen_outputs, malformed_multisig_sets_throw_before_reading_flags)
{
  log_test::capture log("wallet.vivero2:ERROR");
  w->freeze(1);
  tools::multisig_tx_set short_sources;
  short_sources.m_ptx.push_back(multisig_spend({key_image_of(2)}, {key_image_of(2)}));
  short_sources.m_ptx.push_back(multisig_spend({key_image_of(3), key_image_of(4)}, {key_image_of(3)}));
  EXPECT_EQ("mismatched multisg tx set source sizes", runtime_error_of([&] { w->frozen(short_sources); }));

  tools::multisig_tx_set miner;
  miner.m_ptx.push_back(multisig_spend({key_image_of(2)}, {key_image_of(2)}));
  miner.m_ptx.back().tx.vin.push_back(zazorededa::txin_gen{7});
  miner.m_ptx.back().construction_data.sources.emplace_back();
  EXPECT_EQ("multisig tx cannot be miner", runtime_error_of([&] { w->frozen(miner); }));
  EXPECT_TRUE(log.has("wallet.vivero2|ERROR|mismatched multisg tx set source sizes")) << log.text();
  EXPECT_TRUE(log.has("wallet.vivero2|ERROR|multisig tx cannot be miner")) << log.text();
  EXPECT_EQ((std::vector<bool>{false, true, false, false, false}), flags_of(*w));
}

TEST_F(frozen_outputs, are_never_offered)
{
  receive(5, 100, false); // 5: pre-RingCT
  w->freeze(std::size_t(0));
  w->freeze(std::size_t(5));
  EXPECT_EQ((std::vector<std::uint64_t>{0}), w->get_unspent_amounts_vector(false));
  EXPECT_EQ((indices{1, 2, 3, 4}), w->select_available_outputs([](const tools::transfer_details&) { return true; }));
  EXPECT_EQ(indices{1}, w->pick_preferred_rct_inputs(10, 0, {0}));
  EXPECT_EQ((indices{1, 2}), w->pick_preferred_rct_inputs(20, 0, {0}));
  EXPECT_EQ(40u, w->balance(0, false));
  for (std::size_t i = 1; i < 5; ++i)
    w->freeze(i);
  EXPECT_EQ(indices{}, w->pick_preferred_rct_inputs(0, 0, {0}));
  EXPECT_EQ(std::vector<std::uint64_t>{}, w->get_unspent_amounts_vector(false));
  // Nothing left to send: no daemon is asked (this engine is offline and would throw).
  EXPECT_EQ(indices{}, w->select_available_unmixable_outputs());
}
} // namespace
