#pragma once

#include <string>

#include "orvik/storages/portable_storage.h"

namespace orvik
{
namespace serialization
{
namespace json
{
  // Adds the entries of the JSON object in source to storage's root; false
  // (after logging) on malformed or incomplete text.
  bool load_from_json(const std::string& source, portable_storage& storage);
} // namespace json
} // namespace serialization
} // namespace orvik
