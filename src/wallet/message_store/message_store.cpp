// The message store object, its options and the texts of its enumerations.
#include "wallet/message_store/message_store.h"

#include <utility>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include "common/command_line.h"
#include "common/i18n.h"

namespace mms
{
namespace
{
// The service's API on this machine, plain HTTP.
const command_line::arg_descriptor<std::string> arg_bitmessage_address = {
  "bitmessage-address", "Use PyBitmessage instance at URL <arg>", "http://localhost:8442/"};
// A placeholder only: a real service is set up with its own user name and password.
const command_line::arg_descriptor<std::string> arg_bitmessage_login = {
  "bitmessage-login", "Log in to the PyBitmessage API as <arg>, given as username:password", "wallet:password"};
} // namespace

message_store::message_store(std::unique_ptr<orvik::net_utils::http::abstract_http_client> http_client)
  : m_transporter(std::move(http_client))
{
}

void message_store::init_options(boost::program_options::options_description& desc_params)
{
  command_line::add_arg(desc_params, arg_bitmessage_address);
  command_line::add_arg(desc_params, arg_bitmessage_login);
}

void message_store::set_options(const boost::program_options::variables_map& vm)
{
  const std::string address = command_line::get_arg(vm, arg_bitmessage_address);
  const orvik::wipeable_string login = command_line::get_secret_arg(vm, arg_bitmessage_login.m_name);
  set_options(address, login);
}

void message_store::set_options(const std::string& bitmessage_address, const orvik::wipeable_string& bitmessage_login)
{
  m_transporter.set_options(bitmessage_address, bitmessage_login);
}

const char* message_store::tr(const char* text)
{
  return i18n_translate(text, "tools::mms");
}

const char* message_store::message_type_to_string(message_type type)
{
  switch (type)
  {
  case message_type::key_set:
    return tr("key set");
  case message_type::additional_key_set:
    return tr("additional key set");
  case message_type::multisig_sync_data:
    return tr("multisig sync data");
  case message_type::partially_signed_tx:
    return tr("partially signed tx");
  case message_type::fully_signed_tx:
    return tr("fully signed tx");
  case message_type::note:
    return tr("note");
  case message_type::signer_config:
    return tr("signer config");
  case message_type::auto_config_data:
    return tr("auto-config data");
  }
  return tr("unknown message type");
}

const char* message_store::message_direction_to_string(message_direction direction)
{
  switch (direction)
  {
  case message_direction::in:
    return tr("in");
  case message_direction::out:
    return tr("out");
  }
  return tr("unknown message direction");
}

const char* message_store::message_state_to_string(message_state state)
{
  switch (state)
  {
  case message_state::ready_to_send:
    return tr("ready to send");
  case message_state::sent:
    return tr("sent");
  case message_state::waiting:
    return tr("waiting");
  case message_state::processed:
    return tr("processed");
  case message_state::cancelled:
    return tr("cancelled");
  }
  return tr("unknown message state");
}
} // namespace mms
