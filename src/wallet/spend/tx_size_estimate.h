// Closed-form estimates of a transaction's serialized size and weight from its counts,
// so that planners can price a transaction before building it. They read no wallet state.
//
// mixin is the number of decoys per ring (ring size minus one). The estimates assume one
// aggregate range proof for all outputs and leave the ring offsets out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tools
{
// Byte size of a RingCT transaction. With both proof flags set, the Bulletproof+ form counts.
std::size_t estimate_rct_tx_size(int n_inputs, int mixin, int n_outputs, std::size_t extra_size, bool bulletproof,
                                 bool clsag, bool bulletproof_plus, bool use_view_tags);
// Weight: 80 bytes per ring member without RingCT; with it, the size above plus the
// clawback that aggregate proofs over more than two outputs pay.
std::uint64_t estimate_tx_weight(bool use_rct, int n_inputs, int mixin, int n_outputs, std::size_t extra_size,
                                 bool bulletproof, bool clsag, bool bulletproof_plus, bool use_view_tags);
// "<weight> weight".
std::string get_weight_string(std::size_t weight);
} // namespace tools
