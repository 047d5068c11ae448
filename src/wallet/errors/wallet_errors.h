// The exceptions through which the wallet reports failures, and the one way to raise them.
//
// Two roots: wallet_error_base<std::logic_error> and wallet_error_base<std::runtime_error>;
// which side a class is on is part of its contract (a handler for std::runtime_error sees
// only the runtime side). Every object carries its throw location ("path:line") and a
// message for what(). to_string() is deliberately not virtual: it renders the text of the
// static type it is called through, naming the dynamic class by its type-info name.
//
// Raise only through WALLET_THROW_IF / WALLET_THROW: they log the failed condition in the
// site's category (WALLET_THROW_CATEGORY: "wallet.vivero2", the message store's own in its
// namespace, or what the unit defines before its first include), then throw_wallet_ex logs the
// exception's text and throws.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvik/log.h"
#include "wallet/errors/wallet_log_category.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/tx_source_entry.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace tools {
namespace error {

template <typename Base>
class wallet_error_base : public Base
{
public:
  const std::string& location() const { return m_location; }

  std::string to_string() const
  {
    std::ostringstream ss;
    ss << m_location << ':' << typeid(*this).name() << ": " << Base::what();
    return ss.str();
  }

protected:
  wallet_error_base(std::string&& location, const std::string& message)
    : Base(message), m_location(std::move(location))
  {
  }

private:
  std::string m_location;
};

typedef wallet_error_base<std::logic_error> wallet_logic_error;
typedef wallet_error_base<std::runtime_error> wallet_runtime_error;

// ---------------------------------------------------------------- runtime side

struct wallet_internal_error : public wallet_runtime_error
{
  explicit wallet_internal_error(std::string&& location, const std::string& message)
    : wallet_runtime_error(std::move(location), message)
  {
  }
};

struct unexpected_txin_type : public wallet_internal_error
{
  explicit unexpected_txin_type(std::string&& location, const zazorededa::transaction& tx)
    : wallet_internal_error(std::move(location), "one of tx inputs has unexpected type"), m_tx(tx)
  {
  }
  const zazorededa::transaction& tx() const { return m_tx; }
  std::string to_string() const;

private:
  zazorededa::transaction m_tx;
};

struct wallet_not_initialized : public wallet_internal_error
{
  explicit wallet_not_initialized(std::string&& location)
    : wallet_internal_error(std::move(location), "wallet is not initialized")
  {
  }
};

// Another program holds the keys file's lock: the wallet is open there. Its own class, so
// that the shell can tell the user to close that program rather than to touch the files.
struct keys_file_in_use : public wallet_internal_error
{
  explicit keys_file_in_use(std::string&& location, const std::string& keys_file)
    : wallet_internal_error(std::move(location),
                            "internal error: \"" + keys_file + "\" is opened by another wallet program")
  {
  }
};

// The cache file's bytes do not read as a cache under the wallet's keys (cut short, damaged,
// foreign). Its own class, so that the shell suggests removing the cache for this failure and
// for no other.
struct cache_unreadable : public wallet_internal_error
{
  explicit cache_unreadable(std::string&& location, const std::string& cache_file)
    : wallet_internal_error(std::move(location), "internal error: failed to deserialize \"" + cache_file + '"')
  {
  }
};

struct multisig_export_needed : public wallet_runtime_error
{
  explicit multisig_export_needed(std::string&& location)
    : wallet_runtime_error(std::move(location), "This signature was made with stale data: export fresh multisig data, "
                                                "which other participants must then use")
  {
  }
};

struct multisig_import_needed : public wallet_runtime_error
{
  explicit multisig_import_needed(std::string&& location)
    : wallet_runtime_error(std::move(location), "Not enough multisig data was found to sign: import multisig data "
                                                "from more other participants")
  {
  }
};

struct password_entry_failed : public wallet_runtime_error
{
  explicit password_entry_failed(std::string&& location, const std::string& msg)
    : wallet_runtime_error(std::move(location), msg)
  {
  }
};

struct password_needed : public wallet_runtime_error
{
  explicit password_needed(std::string&& location, const std::string& msg)
    : wallet_runtime_error(std::move(location), msg)
  {
  }
};

// ---------------------------------------------------------------- keys, parameters, files

#define TAVREL_PLAIN_LOGIC_ERROR(name, text)                                                                \
  struct name : public wallet_logic_error                                                                   \
  {                                                                                                         \
    explicit name(std::string&& location) : wallet_logic_error(std::move(location), text) {}               \
  }

TAVREL_PLAIN_LOGIC_ERROR(invalid_password, "invalid password");
TAVREL_PLAIN_LOGIC_ERROR(invalid_priority, "invalid priority");
TAVREL_PLAIN_LOGIC_ERROR(invalid_multisig_seed, "invalid multisig seed");
TAVREL_PLAIN_LOGIC_ERROR(invalid_spend_key, "invalid spend key");

struct index_outofbound : public wallet_logic_error
{
protected:
  index_outofbound(std::string&& location, const std::string& message)
    : wallet_logic_error(std::move(location), message)
  {
  }
};

struct account_index_outofbound : public index_outofbound
{
  explicit account_index_outofbound(std::string&& location)
    : index_outofbound(std::move(location), "account index is out of bound")
  {
  }
};

struct address_index_outofbound : public index_outofbound
{
  explicit address_index_outofbound(std::string&& location)
    : index_outofbound(std::move(location), "address index is out of bound")
  {
  }
};

struct signature_check_failed : public wallet_logic_error
{
  explicit signature_check_failed(std::string&& location, const std::string& message)
    : wallet_logic_error(std::move(location), "Signature check failed " + message)
  {
  }
};

template <int kind>
struct file_error_base : public wallet_logic_error
{
  static const char* kind_text()
  {
    static const char* const texts[] = {"file already exists", "file not found", "failed to read file",
                                        "failed to save file"};
    return texts[kind];
  }
  explicit file_error_base(std::string&& location, const std::string& file)
    : wallet_logic_error(std::move(location), std::string(kind_text()) + " \"" + file + '"'), m_file(file)
  {
  }
  explicit file_error_base(std::string&& location, const std::string& file, const std::error_code& e)
    : wallet_logic_error(std::move(location), std::string(kind_text()) + " \"" + file + "\": " + e.message()),
      m_file(file)
  {
  }
  const std::string& file() const { return m_file; }

private:
  std::string m_file;
};

typedef file_error_base<0> file_exists;
typedef file_error_base<1> file_not_found;
typedef file_error_base<2> file_read_error;
typedef file_error_base<3> file_save_error;

struct wallet_files_doesnt_correspond : public wallet_logic_error
{
  explicit wallet_files_doesnt_correspond(std::string&& location, const std::string& keys_file,
                                          const std::string& wallet_file)
    : wallet_logic_error(std::move(location), "file " + wallet_file + " does not correspond to " + keys_file)
  {
  }
};

// ---------------------------------------------------------------- refresh and scanning

struct refresh_error : public wallet_logic_error
{
protected:
  refresh_error(std::string&& location, const std::string& message)
    : wallet_logic_error(std::move(location), message)
  {
  }
};

struct acc_outs_lookup_error : public refresh_error
{
  explicit acc_outs_lookup_error(std::string&& location, const zazorededa::transaction& tx,
                                 const crypto::public_key& /*tx_pub_key*/, const zazorededa::account_keys& /*keys*/)
    : refresh_error(std::move(location), "account outs lookup error"), m_tx(tx)
  {
  }
  const zazorededa::transaction& tx() const { return m_tx; }
  std::string to_string() const;

private:
  zazorededa::transaction m_tx;
};

struct get_tx_pool_error : public refresh_error
{
  explicit get_tx_pool_error(std::string&& location)
    : refresh_error(std::move(location), "error getting transaction pool")
  {
  }
};

struct out_of_hashchain_bounds_error : public refresh_error
{
  explicit out_of_hashchain_bounds_error(std::string&& location)
    : refresh_error(std::move(location), "Index out of bounds of hashchain")
  {
  }
};

struct reorg_depth_error : public refresh_error
{
  explicit reorg_depth_error(std::string&& location, const std::string& message)
    : refresh_error(std::move(location), message)
  {
  }
};

struct incorrect_fork_version : public refresh_error
{
  explicit incorrect_fork_version(std::string&& location, const std::string& message)
    : refresh_error(std::move(location), message)
  {
  }
};

struct transfer_error : public wallet_logic_error
{
protected:
  transfer_error(std::string&& location, const std::string& message)
    : wallet_logic_error(std::move(location), message)
  {
  }
};

template <typename Base, int msg_index>
struct failed_rpc_request : public Base
{
  static const char* index_text()
  {
    static const char* const texts[] = {"failed to get blocks", "failed to get hashes", "", "failed to get random outs"};
    return texts[msg_index];
  }
  explicit failed_rpc_request(std::string&& location, const std::string& status)
    : Base(std::move(location), index_text()), m_status(status)
  {
  }
  const std::string& status() const { return m_status; }
  std::string to_string() const
  {
    std::ostringstream ss;
    ss << Base::to_string() << ", status = " << m_status;
    return ss.str();
  }

private:
  std::string m_status;
};

typedef failed_rpc_request<refresh_error, 0> get_blocks_error;
typedef failed_rpc_request<refresh_error, 1> get_hashes_error;
typedef failed_rpc_request<transfer_error, 3> get_outs_error;

struct scan_tx_error : public wallet_logic_error
{
protected:
  scan_tx_error(std::string&& location, const std::string& message)
    : wallet_logic_error(std::move(location), message)
  {
  }
};

struct wont_reprocess_recent_txs_via_untrusted_daemon : public scan_tx_error
{
  explicit wont_reprocess_recent_txs_via_untrusted_daemon(std::string&& location)
    : scan_tx_error(std::move(location),
                    "The wallet has already seen 1 or more recent transactions than the scanned tx")
  {
  }
};

// ---------------------------------------------------------------- transfers

struct not_enough_unlocked_money : public transfer_error
{
  explicit not_enough_unlocked_money(std::string&& location, std::uint64_t available, std::uint64_t tx_amount,
                                     std::uint64_t /*fee*/)
    : transfer_error(std::move(location), "not enough unlocked money"), m_available(available),
      m_tx_amount(tx_amount)
  {
  }
  std::uint64_t available() const { return m_available; }
  std::uint64_t tx_amount() const { return m_tx_amount; }
  std::string to_string() const;

private:
  std::uint64_t m_available;
  std::uint64_t m_tx_amount;
};

struct not_enough_money : public transfer_error
{
  explicit not_enough_money(std::string&& location, std::uint64_t available, std::uint64_t tx_amount,
                            std::uint64_t /*fee*/)
    : transfer_error(std::move(location), "not enough money"), m_available(available), m_tx_amount(tx_amount)
  {
  }
  std::uint64_t available() const { return m_available; }
  std::uint64_t tx_amount() const { return m_tx_amount; }
  std::string to_string() const;

private:
  std::uint64_t m_available;
  std::uint64_t m_tx_amount;
};

struct tx_not_possible : public transfer_error
{
  explicit tx_not_possible(std::string&& location, std::uint64_t available, std::uint64_t tx_amount, std::uint64_t fee)
    : transfer_error(std::move(location), "tx not possible"), m_available(available), m_tx_amount(tx_amount),
      m_fee(fee)
  {
  }
  std::uint64_t available() const { return m_available; }
  std::uint64_t tx_amount() const { return m_tx_amount; }
  std::uint64_t fee() const { return m_fee; }
  std::string to_string() const;

private:
  std::uint64_t m_available;
  std::uint64_t m_tx_amount;
  std::uint64_t m_fee;
};

struct not_enough_outs_to_mix : public transfer_error
{
  typedef std::unordered_map<std::uint64_t, std::uint64_t> scanty_outs_t;

  explicit not_enough_outs_to_mix(std::string&& location, const scanty_outs_t& scanty_outs, std::size_t mixin_count)
    : transfer_error(std::move(location), "not enough outputs to use"), m_scanty_outs(scanty_outs),
      m_mixin_count(mixin_count)
  {
  }
  const scanty_outs_t& scanty_outs() const { return m_scanty_outs; }
  std::size_t mixin_count() const { return m_mixin_count; }
  std::string to_string() const;

private:
  scanty_outs_t m_scanty_outs;
  std::size_t m_mixin_count;
};

struct tx_not_constructed : public transfer_error
{
  typedef std::vector<zazorededa::tx_source_entry> sources_t;
  typedef std::vector<zazorededa::tx_destination_entry> destinations_t;

  explicit tx_not_constructed(std::string&& location, const sources_t& sources, const destinations_t& destinations,
                              zazorededa::network_type nettype)
    : transfer_error(std::move(location), "transaction was not constructed"), m_sources(sources),
      m_destinations(destinations), m_nettype(nettype)
  {
  }
  const sources_t& sources() const { return m_sources; }
  const destinations_t& destinations() const { return m_destinations; }
  zazorededa::network_type nettype() const { return m_nettype; }
  std::string to_string() const;

private:
  sources_t m_sources;
  destinations_t m_destinations;
  zazorededa::network_type m_nettype;
};

struct tx_rejected : public transfer_error
{
  explicit tx_rejected(std::string&& location, const zazorededa::transaction& tx, const std::string& status,
                       const std::string& reason)
    : transfer_error(std::move(location), "transaction was rejected by daemon"), m_tx(tx), m_status(status),
      m_reason(reason)
  {
  }
  const zazorededa::transaction& tx() const { return m_tx; }
  const std::string& status() const { return m_status; }
  const std::string& reason() const { return m_reason; }
  std::string to_string() const;

private:
  zazorededa::transaction m_tx;
  std::string m_status;
  std::string m_reason;
};

struct tx_sum_overflow : public transfer_error
{
  explicit tx_sum_overflow(std::string&& location, const std::vector<zazorededa::tx_destination_entry>& destinations,
                           std::uint64_t fee, zazorededa::network_type nettype);
  const std::vector<zazorededa::tx_destination_entry>& destinations() const { return m_destinations; }
  std::uint64_t fee() const { return m_fee; }
  zazorededa::network_type nettype() const { return m_nettype; }
  std::string to_string() const;

private:
  std::vector<zazorededa::tx_destination_entry> m_destinations;
  std::uint64_t m_fee;
  zazorededa::network_type m_nettype;
};

struct tx_too_big : public transfer_error
{
  explicit tx_too_big(std::string&& location, const zazorededa::transaction& tx, std::uint64_t tx_weight_limit);
  explicit tx_too_big(std::string&& location, std::uint64_t tx_weight, std::uint64_t tx_weight_limit)
    : transfer_error(std::move(location), "transaction would be too big"), m_tx_valid(false), m_tx_weight(tx_weight),
      m_tx_weight_limit(tx_weight_limit)
  {
  }
  bool tx_valid() const { return m_tx_valid; }
  const zazorededa::transaction& tx() const { return m_tx; }
  std::uint64_t tx_weight() const { return m_tx_weight; }
  std::uint64_t tx_weight_limit() const { return m_tx_weight_limit; }
  std::string to_string() const;

private:
  zazorededa::transaction m_tx;
  bool m_tx_valid;
  std::uint64_t m_tx_weight;
  std::uint64_t m_tx_weight_limit;
};

struct zero_amount : public transfer_error
{
  explicit zero_amount(std::string&& location) : transfer_error(std::move(location), "destination amount is zero") {}
};

struct zero_destination : public transfer_error
{
  explicit zero_destination(std::string&& location)
    : transfer_error(std::move(location), "transaction has no destination")
  {
  }
};

struct subtract_fee_from_bad_index : public transfer_error
{
  explicit subtract_fee_from_bad_index(std::string&& location, std::int64_t bad_index)
    : transfer_error(std::move(location),
                     "subtractfeefrom: bad index: " + std::to_string(bad_index) + " (indexes are 0-based)")
  {
  }
};

struct nonzero_unlock_time : public transfer_error
{
  explicit nonzero_unlock_time(std::string&& location)
    : transfer_error(std::move(location), "transaction cannot have non-zero unlock time")
  {
  }
};

// ---------------------------------------------------------------- daemon calls

// Base of the failed daemon calls; request is the call's name (or the fault's text).
struct wallet_rpc_error : public wallet_logic_error
{
  const std::string& request() const { return m_request; }

  std::string to_string() const
  {
    std::ostringstream ss;
    ss << wallet_logic_error::to_string() << ", request = " << m_request;
    return ss.str();
  }

protected:
  wallet_rpc_error(std::string&& location, const std::string& message, const std::string& request)
    : wallet_logic_error(std::move(location), message), m_request(request)
  {
  }

private:
  std::string m_request;
};

struct daemon_busy : public wallet_rpc_error
{
  explicit daemon_busy(std::string&& location, const std::string& request)
    : wallet_rpc_error(std::move(location), "daemon is busy", request)
  {
  }
};

struct no_connection_to_daemon : public wallet_rpc_error
{
  explicit no_connection_to_daemon(std::string&& location, const std::string& request)
    : wallet_rpc_error(std::move(location), "no connection to daemon", request)
  {
  }
};

// The whole transaction went to the daemon but no complete reply came back: it may have
// been accepted, so the wallet keeps it as pending with its keys.
struct submit_reply_lost : public wallet_rpc_error
{
  explicit submit_reply_lost(std::string&& location, const std::string& request, const crypto::hash& txid)
    : wallet_rpc_error(std::move(location), "no reply from daemon after the transaction was sent", request),
      m_txid(txid)
  {
  }
  const crypto::hash& txid() const { return m_txid; }

private:
  crypto::hash m_txid;
};

struct is_key_image_spent_error : public wallet_rpc_error
{
  explicit is_key_image_spent_error(std::string&& location, const std::string& request)
    : wallet_rpc_error(std::move(location), "error from is_key_image_spent call", request)
  {
  }
};

struct payment_required : public wallet_rpc_error
{
  explicit payment_required(std::string&& location, const std::string& request)
    : wallet_rpc_error(std::move(location), "payment required", request)
  {
  }
};

// A reply whose status is neither success nor one of the statuses with a class of its own.
struct wallet_generic_rpc_error : public wallet_rpc_error
{
  explicit wallet_generic_rpc_error(std::string&& location, const std::string& request, const std::string& status)
    : wallet_rpc_error(std::move(location), "error in " + request + " RPC: " + status, request), m_status(status)
  {
  }
  const std::string& status() const { return m_status; }

private:
  std::string m_status;
};

// A JSON-RPC error member; status holds the text that goes with the code.
struct wallet_coded_rpc_error : public wallet_rpc_error
{
  explicit wallet_coded_rpc_error(std::string&& location, const std::string& request, int code,
                                  const std::string& status)
    : wallet_rpc_error(std::move(location), "error " + std::to_string(code) + " in " + request + " RPC: " + status,
                       request),
      m_code(code), m_status(status)
  {
  }
  int code() const { return m_code; }
  const std::string& status() const { return m_status; }

private:
  int m_code;
  std::string m_status;
};

struct get_histogram_error : public wallet_rpc_error
{
  explicit get_histogram_error(std::string&& location, const std::string& request)
    : wallet_rpc_error(std::move(location), "failed to get output histogram", request)
  {
  }
};

struct get_output_distribution : public wallet_rpc_error
{
  explicit get_output_distribution(std::string&& location, const std::string& request)
    : wallet_rpc_error(std::move(location), "failed to get output distribution", request)
  {
  }
};

// ---------------------------------------------------------------- background sync, messaging

struct background_sync_error : public wallet_logic_error
{
protected:
  background_sync_error(std::string&& location, const std::string& message)
    : wallet_logic_error(std::move(location), message)
  {
  }
};

struct background_wallet_already_open : public background_sync_error
{
  explicit background_wallet_already_open(std::string&& location, const std::string& background_wallet_file)
    : background_sync_error(std::move(location), "background wallet " + background_wallet_file +
                                                     " is already opened by another wallet program")
  {
  }
};

struct background_custom_password_same_as_wallet_password : public background_sync_error
{
  explicit background_custom_password_same_as_wallet_password(std::string&& location)
    : background_sync_error(std::move(location), "custom background password must be different than wallet password")
  {
  }
};

struct mms_error : public wallet_logic_error
{
protected:
  mms_error(std::string&& location, const std::string& message) : wallet_logic_error(std::move(location), message) {}
};

struct no_connection_to_bitmessage : public mms_error
{
  explicit no_connection_to_bitmessage(std::string&& location, const std::string& address)
    : mms_error(std::move(location), "no connection to PyBitmessage at address " + address)
  {
  }
};

struct bitmessage_api_error : public mms_error
{
  explicit bitmessage_api_error(std::string&& location, const std::string& error_string)
    : mms_error(std::move(location), "PyBitmessage returned " + error_string)
  {
  }
};

#undef TAVREL_PLAIN_LOGIC_ERROR

// ---------------------------------------------------------------- raising

// Builds E from the location and the arguments (always), logs E's own text as a
// warning in "net.http" when that passes the filter, and throws E.
template <typename E, typename... Args>
[[noreturn]] void throw_wallet_ex(std::string&& location, const Args&... args)
{
  E e(std::move(location), args...);
  if (::orvik::log::allowed(::orvik::log::level_warning, "net.http"))
  {
    std::ostringstream ss;
    ss << e.E::to_string();
    ::orvik::log::write(::orvik::log::level_warning, "net.http", __FILE__, __LINE__, __PRETTY_FUNCTION__, ss.str());
  }
  throw std::move(e);
}

} // namespace error

// Raises the exception that a failed daemon answer stands for, in a fixed order: a
// JSON-RPC error code, a failed transport, an empty status, "BUSY", "PAYMENT REQUIRED".
// Returns for any other answer; the caller then tests the status against "OK" itself.
void throw_on_rpc_response_error(bool r, std::int64_t error_code, const std::string& status, const char* method);

// The same for a JSON-RPC error record (anything with a signed integer member code).
template <typename error_record,
          typename = decltype(static_cast<std::int64_t>(std::declval<const error_record&>().code))>
void throw_on_rpc_response_error(bool r, const error_record& error, const std::string& status, const char* method)
{
  throw_on_rpc_response_error(r, static_cast<std::int64_t>(error.code), status, method);
}

} // namespace tools

#include "wallet/errors/wallet_throw_category.h"

#define WALLET_THROW_LINE_TEXT_(line) #line
#define WALLET_THROW_LINE_TEXT(line) WALLET_THROW_LINE_TEXT_(line)

#define WALLET_THROW_AT_SITE_(record_text, err_type, ...)                                                   \
  do                                                                                                         \
  {                                                                                                          \
    if (::orvik::log::allowed(::orvik::log::level_error, WALLET_THROW_CATEGORY))                             \
      ::orvik::log::write(::orvik::log::level_error, WALLET_THROW_CATEGORY, __FILE__, __LINE__,               \
                          __PRETTY_FUNCTION__, std::string(record_text));                                    \
    ::tools::error::throw_wallet_ex<err_type>(std::string(__FILE__ ":" WALLET_THROW_LINE_TEXT(__LINE__)),    \
                                              ##__VA_ARGS__);                                                \
  } while (0)

// Evaluates cond once; when true, logs it and the class as written, then raises the class.
#define WALLET_THROW_IF(cond, err_type, ...)                                                                \
  do                                                                                                         \
  {                                                                                                          \
    if (cond)                                                                                                \
      WALLET_THROW_AT_SITE_(#cond ". THROW EXCEPTION: " #err_type, err_type, ##__VA_ARGS__);                \
  } while (0)

// The same where the record must name the condition as the record form states it, not as
// the stored form tests it (logged_as is the condition's text).
#define WALLET_THROW_IF_LOGGED_AS(cond, logged_as, err_type, ...)                                          \
  do                                                                                                         \
  {                                                                                                          \
    if (cond)                                                                                                \
      WALLET_THROW_AT_SITE_(logged_as ". THROW EXCEPTION: " #err_type, err_type, ##__VA_ARGS__);            \
  } while (0)

#define WALLET_THROW(err_type, ...) WALLET_THROW_AT_SITE_("THROW EXCEPTION: " #err_type, err_type, ##__VA_ARGS__)
