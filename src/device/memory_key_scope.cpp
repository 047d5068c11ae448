#include "device/memory_key_scope.h"

namespace zazorededa {
namespace detail {

memory_key_hold& thread_memory_keys()
{
  thread_local memory_key_hold keys;
  return keys;
}

} // namespace detail
} // namespace zazorededa
