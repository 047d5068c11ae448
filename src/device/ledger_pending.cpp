// Registration of the Ledger family until its driver joins the build; the driver's own
// register_all replaces this file.
#include "device/device.hpp"

namespace hw {
namespace ledger {
void register_all(std::map<std::string, std::unique_ptr<device>>& registry) {}
} // namespace ledger
} // namespace hw
