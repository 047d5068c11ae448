// The one copy of the typed accessors that portable_storage_instances.h
// declares.
#include "orvik/storages/portable_storage_instances.h"

#define ORVIK_PS_DEFINE_SCALAR(T) ORVIK_PS_SCALAR_ACCESSORS(template, T)

namespace orvik
{
namespace serialization
{
  ORVIK_PS_FOR_EACH_SCALAR(ORVIK_PS_DEFINE_SCALAR)
  ORVIK_PS_TREE_ACCESSORS(template)
} // namespace serialization
} // namespace orvik
