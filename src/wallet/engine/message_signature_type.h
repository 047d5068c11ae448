// Which key signs a message; also the key-kind byte of the signed hash.
// Apart from the engine so that the shell's words can name it without the engine's header;
// the engine names it tools::vivero2::message_signature_type_t.
#pragma once

namespace tools
{
enum message_signature_type_t
{
  sign_with_spend_key = 0,
  sign_with_view_key = 1
};
} // namespace tools
