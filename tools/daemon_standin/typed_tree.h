// Reply trees written as typed entries in scenario files.
//
// A scenario names every entry of a reply with its key, its storage kind and
// its value, so a reply says exactly which kind goes on the wire:
//   {"key": "height", "type": "uint64", "value": 1200}
//   {"key": "blob", "type": "string", "hex": "00ff"}          raw bytes
//   {"key": "info", "type": "object", "value": [ entries ]}
//   {"key": "ids", "type": "array", "element": "uint32", "value": [1, 2]}
//   {"key": "txs", "type": "array", "element": "string", "hex": ["00", "ff"]}
//   {"key": "rows", "type": "array", "element": "object", "value": [{"fields": [ entries ]}]}
// Kinds: uint64 uint32 uint16 uint8 int64 int32 int16 int8 double bool string
// object array. Integer values may also be given as decimal text, for values
// past what the JSON reader keeps exactly.
#pragma once

#include <string>

#include "orvik/storages/portable_storage_tree.h"

namespace daemon_standin {

// Reads the typed entries of array_of_entries into out; false with a message.
bool read_typed_entries(const orvik::serialization::array_entry& entries, orvik::serialization::section& out,
                        std::string& error);

// Helpers over the scenario's own tree (as the JSON reader built it).
const orvik::serialization::storage_entry* find_entry(const orvik::serialization::section& s, const std::string& key);
bool entry_text(const orvik::serialization::storage_entry& e, std::string& out);
bool entry_u64(const orvik::serialization::storage_entry& e, std::uint64_t& out);
bool entry_i64(const orvik::serialization::storage_entry& e, std::int64_t& out);
bool entry_bool(const orvik::serialization::storage_entry& e, bool& out);

bool hex_to_bytes(const std::string& hex, std::string& out);
std::string bytes_to_hex(const std::string& bytes);

} // namespace daemon_standin
