// Owned outputs put straight into an engine without files or daemon, for the input
// selection and frozen-output suites.
#pragma once

#include <cstdint>
#include <memory>

#include "../support/engine_support.h"
#include "../support/test_view.h"

namespace selection_test
{
using access = tools::vivero2::test_view;

// The wallet's own chain height: outputs of heights up to CHAIN_HEIGHT - 10 are old enough.
constexpr std::uint64_t CHAIN_HEIGHT = 1000;

// A 32-byte value holding n in its first bytes and a tag in its last, so that ids and
// key images of one number differ.
template <typename T>
T numbered(std::uint64_t n, char tag)
{
  T v{};
  for (int i = 0; i < 8; ++i)
    v.data[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  v.data[31] = tag;
  return v;
}
inline crypto::hash id_of(std::uint64_t n) { return numbered<crypto::hash>(n, 3); }
inline crypto::key_image key_image_of(std::uint64_t n) { return numbered<crypto::key_image>(n, 5); }

struct owned_outputs
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();

  owned_outputs()
  {
    w->set_subaddress_lookahead(2, 5);
    tools::vivero2::test_view::create(*w, "", orvik::wipeable_string("s"));
    w->set_offline(true);
    access::set_chain_height(*w, CHAIN_HEIGHT);
  }

  // An unspent output received at height in a transaction of its own (or of tx_number),
  // with a known key image.
  tools::transfer_details& receive(std::uint64_t amount, std::uint64_t height = 100, bool rct = true,
                                   zazorededa::subaddress_index index = {0, 0}, std::uint64_t tx_number = 0)
  {
    auto& ts = access::transfers(*w);
    ts.emplace_back();
    tools::transfer_details& td = ts.back();
    td.m_amount = amount;
    td.m_block_height = height;
    td.m_rct = rct;
    td.m_subaddr_index = index;
    td.m_txid = id_of(tx_number ? tx_number : 100000 + ts.size());
    td.m_key_image = key_image_of(ts.size());
    td.m_key_image_known = true;
    return td;
  }
  tools::transfer_details& at(std::size_t i) { return access::transfers(*w)[i]; }
};
} // namespace selection_test
