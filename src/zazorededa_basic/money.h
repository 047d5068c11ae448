// Amounts as text, the display decimal point and unit, and transaction sums and fees.
#pragma once

#include <cstdint>
#include <string>

#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

constexpr unsigned DEFAULT_DECIMAL_POINT_ARG = 0xffffffffu;  // "use the default"

unsigned get_default_decimal_point();
// Accepts 0, 2, 5 and 8; throws std::runtime_error for anything else.
void set_default_decimal_point(unsigned decimal_point);
std::string get_unit(unsigned decimal_point = DEFAULT_DECIMAL_POINT_ARG);

std::string print_money(std::uint64_t amount, unsigned decimal_point = DEFAULT_DECIMAL_POINT_ARG);
std::string print_money(unsigned __int128 amount, unsigned decimal_point = DEFAULT_DECIMAL_POINT_ARG);
// False on anything but an amount that fits 64 bits at the default decimal point.
bool parse_amount(std::uint64_t& amount, const std::string& text);

std::uint64_t round_money_up(std::uint64_t amount, unsigned significant_digits);
std::string round_money_up(const std::string& amount, unsigned significant_digits);

bool is_valid_decomposed_amount(std::uint64_t amount);

std::uint64_t get_outs_money_amount(const transaction& tx);
bool get_inputs_money_amount(const transaction& tx, std::uint64_t& money);
bool get_tx_fee(const transaction& tx, std::uint64_t& fee);
std::uint64_t get_tx_fee(const transaction& tx);
std::uint64_t power_integral(std::uint64_t a, std::uint64_t b);

} // namespace zazorededa
