// Events the wallet engine raises; every default does nothing, so a receiver overrides
// only what it needs. Requests answered without a value mean nothing was entered.
#pragma once

#include <cstdint>

#include <boost/optional.hpp>

#include "crypto/crypto.h"
#include "device/device.hpp"
#include "orvik/wipeable_string.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_block.h"

namespace tools
{
class i_vivero2_callback
{
public:
  virtual void on_new_block(std::uint64_t /*height*/, const zazorededa::block& /*block*/) {}
  virtual void on_reorg(std::uint64_t /*height*/, std::uint64_t /*blocks_detached*/, std::uint64_t /*transfers_detached*/)
  {
  }
  virtual void on_money_received(std::uint64_t /*height*/, const crypto::hash& /*txid*/,
                                 const zazorededa::transaction& /*tx*/, std::uint64_t /*amount*/,
                                 std::uint64_t /*burnt*/, const zazorededa::subaddress_index& /*subaddr_index*/,
                                 bool /*is_change*/, std::uint64_t /*unlock_time*/)
  {
  }
  virtual void on_unconfirmed_money_received(std::uint64_t /*height*/, const crypto::hash& /*txid*/,
                                             const zazorededa::transaction& /*tx*/, std::uint64_t /*amount*/,
                                             const zazorededa::subaddress_index& /*subaddr_index*/)
  {
  }
  virtual void on_money_spent(std::uint64_t /*height*/, const crypto::hash& /*txid*/,
                              const zazorededa::transaction& /*in_tx*/, std::uint64_t /*amount*/,
                              const zazorededa::transaction& /*spend_tx*/,
                              const zazorededa::subaddress_index& /*subaddr_index*/)
  {
  }
  virtual void on_skip_transaction(std::uint64_t /*height*/, const crypto::hash& /*txid*/,
                                   const zazorededa::transaction& /*tx*/)
  {
  }
  virtual boost::optional<orvik::wipeable_string> on_get_password(const char* /*reason*/) { return boost::none; }
  virtual void on_lw_new_block(std::uint64_t /*height*/) {}
  virtual void on_lw_money_received(std::uint64_t /*height*/, const crypto::hash& /*txid*/, std::uint64_t /*amount*/) {}
  virtual void on_lw_unconfirmed_money_received(std::uint64_t /*height*/, const crypto::hash& /*txid*/,
                                                std::uint64_t /*amount*/)
  {
  }
  virtual void on_lw_money_spent(std::uint64_t /*height*/, const crypto::hash& /*txid*/, std::uint64_t /*amount*/) {}
  virtual void on_device_button_request(std::uint64_t /*code*/) {}
  virtual void on_device_button_pressed() {}
  virtual boost::optional<orvik::wipeable_string> on_device_pin_request() { return boost::none; }
  virtual boost::optional<orvik::wipeable_string> on_device_passphrase_request(bool& on_device)
  {
    on_device = true;
    return boost::none;
  }
  virtual void on_device_progress(const hw::device_progress& /*event*/) {}
  virtual void on_pool_tx_removed(const crypto::hash& /*txid*/) {}
  virtual ~i_vivero2_callback() = default;
};
} // namespace tools
