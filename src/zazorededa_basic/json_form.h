// Human-readable JSON text of a transaction, for logs and error texts. Write-only.
#pragma once

#include <string>

#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

// Indented text; empty (after an error line) when the transaction cannot be written.
std::string obj_to_json_str(const transaction& tx);

} // namespace zazorededa
