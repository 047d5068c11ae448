// Words typed after "mms" and texts other signers send: the number words of the mms
// subcommands and the text clean-up of labels, addresses and notes. The first byte picks
// the reader, the second the limit; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wallet/message_store/message_store.h"
#include "zurezudozaza/commands/backend.h"

namespace
{
// Decodes UTF-8 strictly; false when text is not a sequence of whole, shortest-form-free
// code points up to 0x10FFFF (the clean-up re-encodes what it decodes, so it must give this).
bool whole_utf8_without_markup(const std::string& text)
{
  for (std::size_t i = 0; i < text.size();)
  {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80)
      cp = c;
    else if (c >= 0xc0 && c <= 0xdf)
      extra = 1, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
      extra = 2, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf7)
      extra = 3, cp = c & 0x07;
    else
      return false;
    if (i + extra >= text.size() && extra > 0)
      return false;
    for (std::size_t k = 1; k <= extra; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    if (cp > 0x10ffff || cp < 32 || (cp >= 127 && cp <= 159) || cp == '<' || cp == '>')
      return false;
    i += extra + 1;
  }
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size < 2)
    return 0;
  const std::uint8_t pick = data[0];
  const std::size_t limit = data[1];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  if (pick % 2 == 0)
  {
    const std::string clean = mms::message_store::get_sanitized_text(text, limit);
    if (clean != "(Illegal UTF-8 string)" && !whole_utf8_without_markup(clean))
      std::abort();
    // Plain printable ASCII within the limit passes unchanged.
    bool plain = text.size() <= limit;
    for (char c : text)
      plain = plain && c >= 32 && c < 127 && c != '<' && c != '>';
    if (plain && clean != text)
      std::abort();
  }
  else
  {
    std::uint32_t number = 0x5a5a5a5a;
    const bool ok = zazorededa::wallet_backend::get_number_from_arg(text, number, 0, 0xffffffffu);
    // Taken exactly when it is an optional "+" and digits whose value fits in 32 bits.
    const std::size_t from = !text.empty() && text[0] == '+' ? 1 : 0;
    bool digits = text.size() > from;
    std::uint64_t value = 0;
    bool fits = true;
    for (std::size_t i = from; i < text.size() && digits; ++i)
    {
      digits = text[i] >= '0' && text[i] <= '9';
      if (digits && fits)
      {
        value = value * 10 + std::uint64_t(text[i] - '0');
        fits = value <= 0xffffffffull;
      }
    }
    if (ok != (digits && fits))
      std::abort();
    if (ok ? number != value : number != 0x5a5a5a5a)
      std::abort();
  }
  return 0;
}
