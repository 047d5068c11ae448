// The signers' harness links the signing sources without the data model and the slow
// hash. It signs given messages and never hashes a transaction or a password, so these
// stand-ins stop the run loudly if that ever changes.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "crypto/hash.h"
#include "crypto/slow-hash.h"
#include "device/device.hpp"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"

namespace {
[[noreturn]] void not_in_harness(const char* what)
{
  std::fprintf(stderr, "constant-time harness: %s is not linked in\n", what);
  std::abort();
}
} // namespace

namespace zazorededa {
crypto::hash get_blob_hash(std::string_view)
{
  not_in_harness("get_blob_hash");
}
bool get_transaction_prefix_hash(const transaction_prefix&, crypto::hash&)
{
  not_in_harness("get_transaction_prefix_hash");
}
} // namespace zazorededa

extern "C" void cn_slow_hash(const void*, size_t, char*, int, int, uint64_t)
{
  not_in_harness("cn_slow_hash");
}

// The harness signs on the software device only: no Ledger driver is registered.
namespace hw {
namespace ledger {
void register_all(std::map<std::string, std::unique_ptr<device>>&) {}
} // namespace ledger
} // namespace hw
