// Message store files from outside. The first byte picks the form: 0 and 2 take the rest
// as a whole store file, read by the store from a scratch file (2 with older forms
// allowed); otherwise the rest is the deciphered store, read by the payload reader (the
// file key is a slow hash: sealing every input would leave few runs for the parser).
// The wallet's network is testnet, that of the seeds, for the whole files; for the payload
// it is the first byte's low two bits, so that a store of each named network can read.
// Anything may be refused, nothing may crash or over-allocate, and what reads writes
// back to bytes that read to the same members.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include "crypto/chacha.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "wallet/message_store/message_store.h"
#include "wallet/errors/wallet_errors.h"
#include "fuzz_log_levels.h"

namespace
{
// One scratch file for the whole run, removed when the process ends (a corpus replay in every
// test run would otherwise leave one behind each time).
struct scratch_path
{
  std::string name;
  scratch_path()
  {
    char tmpl[] = "/tmp/tavrel-mms-fuzz-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd >= 0)
      ::close(fd);
    name = tmpl;
  }
  ~scratch_path() { std::remove(name.c_str()); }
};

const std::string& scratch_file()
{
  static const scratch_path path;
  return path.name;
}

// The first view key of tests/data/wallet/mms_keys.txt, so that seeds written by the
// independent script with its file key read.
const crypto::secret_key& view_key()
{
  static const crypto::secret_key key = [] {
    crypto::secret_key k;
    if (!orvik::from_hex::to_buffer(orvik::as_mut_byte_span(k),
                                    "4cb70dbe4d8c0f203fd537c05e5ccc14bda2baa6d065984f376e393962699601"))
      std::abort();
    return k;
  }();
  return key;
}

bool same_members(const mms::message_store& a, const mms::message_store& b)
{
  if (a.get_active() != b.get_active() || a.get_num_authorized_signers() != b.get_num_authorized_signers() ||
      a.get_num_required_signers() != b.get_num_required_signers() || a.get_nettype() != b.get_nettype() ||
      a.get_next_message_id() != b.get_next_message_id() || a.get_auto_send() != b.get_auto_send() ||
      a.get_all_signers().size() != b.get_all_signers().size() ||
      a.get_all_messages().size() != b.get_all_messages().size())
    return false;
  for (std::size_t i = 0; i < a.get_all_messages().size(); ++i)
    if (a.get_all_messages()[i].content != b.get_all_messages()[i].content ||
        a.get_all_messages()[i].id != b.get_all_messages()[i].id)
      return false;
  for (std::size_t i = 0; i < a.get_all_signers().size(); ++i)
    if (a.get_all_signers()[i].label != b.get_all_signers()[i].label ||
        !(a.get_all_signers()[i].auto_config_secret_key == b.get_all_signers()[i].auto_config_secret_key))
      return false;
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  if (size == 0)
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] != 0 && data[0] != 2)
  {
    const auto wallet_nettype = static_cast<zazorededa::network_type>(data[0] % 4);
    mms::store_contents contents;
    if (!mms::parse_store_contents(rest, wallet_nettype, contents))
      return 0;
    std::string written;
    mms::store_contents again;
    if (!mms::write_store_contents(contents, written) || !mms::parse_store_contents(written, wallet_nettype, again))
      std::abort();
    std::string rewritten;
    if (!mms::write_store_contents(again, rewritten) || rewritten != written)
      std::abort();
    return 0;
  }
  {
    std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
    out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
  }
  mms::multisig_wallet_state state;
  state.nettype = zazorededa::TESTNET;
  state.view_secret_key = view_key();
  mms::message_store store(nullptr);
  try
  {
    store.read_from_file(state, scratch_file(), data[0] == 2);
  }
  catch (const tools::error::file_read_error&)
  {
    return 0;
  }
  store.write_to_file(state, scratch_file());
  mms::message_store again(nullptr);
  again.read_from_file(state, scratch_file(), false);
  if (!same_members(store, again))
    std::abort();
  return 0;
}
