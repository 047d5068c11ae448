// The set flags of a verification context as one comparable text.
#pragma once

#include <string>

#include "zazorededa_basic/verification_context.h"

inline std::string set_flags(const zazorededa::tx_verification_context& t)
{
  std::string s;
  auto add = [&s](bool on, const char* name) {
    if (on)
      s += s.empty() ? name : std::string(",") + name;
  };
  add(t.m_relay_method != zazorededa::relay_method::not_relayed, "relay_method");
  add(t.m_verification_failed, "failed");
  add(t.m_policy_rejected, "policy_rejected");
  add(t.m_verification_impossible, "impossible");
  add(t.m_added_to_pool, "added");
  add(t.m_bad_ring_size, "bad_ring_size");
  add(t.m_double_spend, "double_spend");
  add(t.m_invalid_input, "invalid_input");
  add(t.m_invalid_output, "invalid_output");
  add(t.m_too_big, "too_big");
  add(t.m_overspend, "overspend");
  add(t.m_fee_too_low, "fee_too_low");
  add(t.m_too_few_outputs, "too_few_outputs");
  add(t.m_tx_extra_too_big, "extra_too_big");
  add(t.m_nonzero_unlock_time, "nonzero_unlock_time");
  return s;
}
