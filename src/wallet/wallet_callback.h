// Events the wallet engine raises; every default does nothing.
#pragma once

#include <cstdint>

#include "crypto/crypto.h"

namespace tools
{
class i_vivero2_callback
{
public:
  virtual ~i_vivero2_callback() = default;
  virtual void on_lw_new_block(std::uint64_t /*height*/) {}
  virtual void on_lw_money_received(std::uint64_t /*height*/, const crypto::hash& /*txid*/, std::uint64_t /*amount*/) {}
  virtual void on_lw_unconfirmed_money_received(std::uint64_t /*height*/, const crypto::hash& /*txid*/,
                                                std::uint64_t /*amount*/)
  {
  }
  virtual void on_lw_money_spent(std::uint64_t /*height*/, const crypto::hash& /*txid*/, std::uint64_t /*amount*/) {}
};
} // namespace tools
