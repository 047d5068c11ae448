// Chain-free checks of a transaction's structure, its output accessors, and its weight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

// A transaction's id as log lines show it: "<" + hex + ">".
std::string tx_id_text(const transaction& tx);

bool get_output_public_key(const tx_out& out, crypto::public_key& key);
std::optional<crypto::view_tag> get_output_view_tag(const tx_out& out);
std::vector<std::uint64_t> relative_output_offsets_to_absolute(const std::vector<std::uint64_t>& offsets);
std::vector<std::uint64_t> absolute_output_offsets_to_relative(const std::vector<std::uint64_t>& offsets);

// Fills what the encoding leaves out: outPk dest from the outputs, proof V from outPk.
// Throws std::runtime_error when a commitment is not a point.
bool expand_transaction_1(transaction& tx, bool base_only);
// The same checks and refusals, but proof V is left empty: for readers that only store or
// rewrite the transaction (V is never written), a scalar multiplication per output saved.
// Returns false, without throwing, when a commitment is not a point.
bool expand_transaction_1_for_storage(transaction& tx);
bool check_inputs_types_supported(const transaction& tx);
bool check_outs_valid(const transaction& tx);
bool check_output_types(const transaction& tx, std::uint8_t hf_version);
bool check_inputs_overflow(const transaction& tx);
bool check_outs_overflow(const transaction& tx);
bool check_money_overflow(const transaction& tx);

constexpr std::uint64_t WEIGHT_REFUSED = ~std::uint64_t(0);
constexpr std::size_t BULLETPROOF_MAX_OUTPUTS = 16;

// Throws std::runtime_error past 16 outputs or for an impossible clawback.
std::uint64_t get_transaction_weight_clawback(const transaction& tx, std::size_t n_padded_outputs);
std::uint64_t get_transaction_weight(const transaction& tx, std::size_t blob_size);
std::uint64_t get_transaction_weight(const transaction& tx);
std::uint64_t get_pruned_transaction_weight(const transaction& tx);

} // namespace zazorededa
