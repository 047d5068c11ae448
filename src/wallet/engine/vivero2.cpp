// Construction, the three ways of dropping state, destruction, and the unit's globals.
#include "wallet/engine/vivero2.h"

#include <stdexcept>

#include "common/i18n.h"
#include "crypto/random_scalar.h"
#include "wallet/daemon/light_wallet.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/engine/light_wallet_link.h"
#include "wallet/message_store/message_store.h"
#include "wallet/rings/ringdb.h"

namespace tools
{
// The texts a start builds, in one unit the program keeps with its start-up constants.
const std::string ASCII_OUTPUT_MAGIC = "PellarAsciiDataV1";
const std::string MULTISIG_SIGNATURE_MAGIC = "SigMultisigPkV1";
const std::string BACKGROUND_WALLET_SUFFIX = ".background";
const std::string MULTISIG_EXPORT_FILE_MAGIC = std::string("Pellar multisig export") + '\x01';

std::string vivero2::default_daemon_address;
std::mutex vivero2::default_daemon_address_lock;

namespace
{
std::unique_ptr<orvik::net_utils::http::abstract_http_client>
make_client(orvik::net_utils::http::http_client_factory& factory)
{
  auto client = factory.create();
  if (!client)
    throw std::runtime_error("HTTP client factory gave no client");
  return client;
}

crypto::secret_key random_scalar()
{
  crypto::secret_key key;
  crypto::random32_unbiased(reinterpret_cast<unsigned char*>(key.data));
  return key;
}
} // namespace

vivero2::vivero2(zazorededa::network_type nettype, std::uint64_t kdf_rounds, bool unattended,
                 std::unique_ptr<orvik::net_utils::http::http_client_factory> http_client_factory,
                 bool light_wallet_mode)
  : m_nettype(nettype), m_kdf_rounds(kdf_rounds), m_unattended(unattended),
    m_daemon_client(make_client(*http_client_factory)), m_daemon_cache(*m_daemon_client, m_credit_state, m_daemon_lock),
    m_daemon_door(*m_daemon_client, m_daemon_lock, m_credit_state, m_rpc_client_secret, m_offline_mode),
    m_mms_store(std::make_unique<mms::message_store>(make_client(*http_client_factory))),
    m_light_wallet_enabled(light_wallet_mode), m_light_wallet_fee_per_kb(light_wallet::initial_fee_per_kb)
{
  m_light_wallet_link.reset(new light_wallet_link(*this));
  m_light_wallet.reset(new light_wallet(*m_light_wallet_link));
  m_rpc_client_secret = random_scalar();
  m_daemon_cache.set_client_secret_key(m_rpc_client_secret);
  m_rpc_payments.reset(
    new rpc_payments(engine_links{m_daemon_door, m_daemon_cache}));
}

vivero2::~vivero2()
{
  deinit();
  m_device_event_adapter.reset();
  m_scan_unlock_scope.reset();
  m_tx_notifier.reset();
}

void vivero2::stop()
{
  m_keep_running.store(false);
  m_mms_store->stop();
}

bool vivero2::light_wallet_login(bool& new_address)
{
  return m_light_wallet->light_wallet_login(new_address);
}

bool vivero2::light_wallet_import_wallet_request(COMMAND_RPC_IMPORT_WALLET_REQUEST::response& response)
{
  return m_light_wallet->light_wallet_import_wallet_request(response);
}

bool vivero2::light_wallet_get_address_info(COMMAND_RPC_GET_ADDRESS_INFO::response& response)
{
  return m_light_wallet->light_wallet_get_address_info(response);
}

void vivero2::light_wallet_get_unspent_outs()
{
  m_light_wallet->light_wallet_get_unspent_outs();
}

bool vivero2::light_wallet_parse_rct_str(const std::string& rct_string, const crypto::public_key& tx_pub_key,
                                         std::uint64_t internal_output_index, rct::key& decrypted_mask,
                                         rct::key& rct_commit, bool decrypt) const
{
  return m_light_wallet->light_wallet_parse_rct_str(rct_string, tx_pub_key, internal_output_index, decrypted_mask,
                                                    rct_commit, decrypt);
}

bool vivero2::light_wallet_key_image_is_ours(const crypto::key_image& key_image, const crypto::public_key& tx_public_key,
                                             std::uint64_t out_index)
{
  return m_light_wallet->light_wallet_key_image_is_ours(key_image, tx_public_key, out_index);
}

void vivero2::light_wallet_get_outs(std::vector<std::vector<ring_member_entry>>& outs,
                                    const std::vector<std::size_t>& selected_transfers, std::size_t fake_outputs_count)
{
  m_light_wallet->light_wallet_get_outs(outs, selected_transfers, fake_outputs_count);
}

void vivero2::light_wallet_get_address_txs()
{
  m_light_wallet->light_wallet_get_address_txs();
}

const char* vivero2::tr(const char* text)
{
  return i18n_translate(text, "tools::vivero2");
}

bool vivero2::clear()
{
  m_blockchain.clear();
  m_transfers.clear();
  m_key_images.clear();
  m_pub_keys.clear();
  m_unconfirmed_txs.clear();
  m_payments.clear();
  m_tx_secret_keys.clear();
  m_additional_tx_secret_keys.clear();
  m_confirmed_txs.clear();
  m_pool_payments.clear();
  m_seen_pool_txids[0].clear();
  m_seen_pool_txids[1].clear();
  m_address_book_rows.clear();
  m_subaddresses.clear();
  m_subaddress_labels.clear();
  m_multisig_rounds_passed = 0;
  m_background_sync_state.reset();
  m_device_ki_sync_time = 0;
  m_pool_snapshot_time = 0;
  m_skip_to_height = 0;
  return true;
}

void vivero2::clear_user_data()
{
  for (auto& entry : m_confirmed_txs)
    entry.second.m_dests.clear();
  for (auto& entry : m_unconfirmed_txs)
    entry.second.m_dests.clear();
  for (auto& td : m_transfers)
    td.m_frozen = false;
  m_tx_secret_keys.clear();
  m_additional_tx_secret_keys.clear();
  m_tx_note_texts.clear();
  m_address_book_rows.clear();
  m_subaddress_labels.clear();
  m_attribute_values.clear();
  m_account_tags.first.clear();
  m_account_tags.second.clear();
}

bool vivero2::deinit()
{
  if (!m_is_initialized)
    return true;
  m_is_initialized = false;
  unlock_keys_file();
  unlock_background_keys_file();
  m_account.deinit();
  return true;
}

void vivero2::throw_on_rpc_response_error(bool r, const orvik::json_rpc::error& error, const std::string& status,
                                          const char* method) const
{
  tools::throw_on_rpc_response_error(r, error, status, method);
}
} // namespace tools
