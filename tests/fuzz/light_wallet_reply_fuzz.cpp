// Light-wallet server replies from outside: the first byte picks the reply
// kind, the rest is the reply body. Each body is read into every response
// record and decoded by the client (history, unspent outputs, ring members,
// rct texts); anything may be refused, nothing may crash or over-allocate.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "canned_reply_client.h"
#include "daemon/light_wallet_engine_members.h"
#include "orvik/log.h"
#include "orvik/net/http_client.h"
#include "wallet/daemon/light_wallet.h"
#include "rpc/core_rpc_server_commands_defs.h"

namespace
{
// The engine members the client reaches (the client suites' set), over the canned client.
struct state : lw_test::engine_members<canned_reply_client>
{
  state()
  {
    mlog_set_log("*:FATAL");
    account.generate();
  }
};

template <typename T>
void read_record(const std::string& text)
{
  T record;
  orvik::serialization::load_t_from_json(record, text);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static state s;
  if (size < 1)
    return 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  read_record<tools::COMMAND_RPC_LOGIN::response>(body);
  read_record<tools::COMMAND_RPC_IMPORT_WALLET_REQUEST::response>(body);
  read_record<tools::COMMAND_RPC_GET_ADDRESS_INFO::response>(body);
  read_record<tools::COMMAND_RPC_GET_ADDRESS_TXS::response>(body);
  read_record<tools::COMMAND_RPC_GET_UNSPENT_OUTS::response>(body);
  read_record<tools::COMMAND_RPC_GET_RANDOM_OUTS::response>(body);
  read_record<zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::response>(body);

  s.client.body = body;
  tools::light_wallet client(s.link());
  try
  {
    switch (data[0] % 5)
    {
    case 0:
      client.light_wallet_get_address_txs();
      break;
    case 1:
      // History first, so unspent outputs find their transactions.
      client.light_wallet_get_address_txs();
      client.light_wallet_get_unspent_outs();
      break;
    case 2:
    {
      if (s.transfers.empty())
      {
        tools::transfer_details td;
        td.m_tx.edit([&](zazorededa::transaction_prefix& p) {
          p.vout.resize(1);
          p.vout[0].target = zazorededa::txout_to_key{s.account.get_keys().m_account_address.m_spend_public_key};
        });
        td.m_rct = data[0] & 8;
        td.m_amount = 1000;
        td.m_mask = rct::I;
        s.transfers.push_back(td);
      }
      std::vector<std::vector<tools::ring_member_entry>> outs;
      client.light_wallet_get_outs(outs, {0}, (data[0] >> 4) % 12);
      break;
    }
    case 3:
    {
      bool new_address = false;
      client.light_wallet_login(new_address);
      client.refresh();
      break;
    }
    default:
    {
      rct::key mask{}, commitment{};
      client.light_wallet_parse_rct_str(body, s.account.get_keys().m_account_address.m_view_public_key, size, mask,
                                        commitment, data[0] & 8);
      break;
    }
    }
  }
  catch (const std::exception&)
  {
  }
  if (s.transfers.size() > 64 || s.payments.size() > 256 || s.confirmed_txs.size() > 256 ||
      s.address_txs.size() > 256 || s.key_image_cache.size() > 256)
  {
    s.address_txs.clear();
    s.key_image_cache.clear();
    s.transfers.clear();
    s.key_images.clear();
    s.pub_keys.clear();
    s.payments.clear();
    s.confirmed_txs.clear();
    s.unconfirmed_txs.clear();
    s.pool_payments.clear();
  }
  return 0;
}
