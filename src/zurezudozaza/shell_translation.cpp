// The shell's translation look-up. Start-up runs it for every option description, so it sits in a
// unit of its own whose constants the program keeps with the start-up ones.
#include "common/i18n.h"
#include "zurezudozaza/simple_wallet.h"

namespace zazorededa {

const char* simple_wallet::tr(const char* str)
{
  return i18n_translate(str, "zazorededa::simple_wallet");
}

} // namespace zazorededa
