#include "zazorededa_basic/account.h"

#include <ctime>
#include <stdexcept>
#include <typeinfo>

#include "crypto/keccak.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace zazorededa {

namespace {

// Local midnight of a fixed date, daylight saving time marked off; 0 when it cannot be
// converted.
std::uint64_t local_midnight(int year, int month, int day)
{
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_isdst = 0;
  const std::time_t v = std::mktime(&t);
  return v == static_cast<std::time_t>(-1) ? 0 : static_cast<std::uint64_t>(v);
}

} // namespace

account_base::account_base() { set_null(); }

void account_base::set_null()
{
  m_keys = account_keys();
  m_creation_timestamp = 0;
}

void account_base::deinit()
{
  try
  {
    m_keys.get_device().disconnect();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("account", "Device disconnect exception: " << e.what());
  }
}

void account_base::forget_spend_key()
{
  m_keys.m_spend_secret_key = crypto::secret_key();
  m_keys.m_multisig_keys.clear();
}

void account_base::set_spend_key(const crypto::secret_key& spend_secret_key)
{
  crypto::public_key derived;
  if (!crypto::secret_key_to_public_key(spend_secret_key, derived) ||
      derived != m_keys.m_account_address.m_spend_public_key)
  {
    LOG_ERROR_CAT("account", "Unexpected derived public spend key");
    throw std::runtime_error("Unexpected derived public spend key");
  }
  m_keys.m_spend_secret_key = spend_secret_key;
}

crypto::secret_key account_base::generate(const crypto::secret_key& recovery_key, bool recover, bool two_random)
{
  const crypto::secret_key first = crypto::generate_keys(m_keys.m_account_address.m_spend_public_key,
                                                         m_keys.m_spend_secret_key, recovery_key, recover);

  crypto::secret_key digest; // page-locked and wiped like every secret key
  keccak(reinterpret_cast<const std::uint8_t*>(m_keys.m_spend_secret_key.data), sizeof(crypto::secret_key),
         reinterpret_cast<std::uint8_t*>(digest.data), sizeof(digest));
  crypto::generate_keys(m_keys.m_account_address.m_view_public_key, m_keys.m_view_secret_key, digest, !two_random);

  if (recover)
    m_creation_timestamp = local_midnight(2014, 6, 8);
  else
    m_creation_timestamp = static_cast<std::uint64_t>(std::time(nullptr));
  return first;
}

void account_base::create_from_keys(const account_public_address& address, const crypto::secret_key& spendkey,
                                    const crypto::secret_key& viewkey)
{
  m_keys.m_account_address = address;
  m_keys.m_spend_secret_key = spendkey;
  m_keys.m_view_secret_key = viewkey;
  m_creation_timestamp = local_midnight(2014, 4, 15);
}

void account_base::create_from_viewkey(const account_public_address& address, const crypto::secret_key& viewkey)
{
  create_from_keys(address, crypto::secret_key(), viewkey);
}

void account_base::create_from_device(const std::string& device_name)
{
  hw::device& hwdev = hw::get_device(device_name);
  hwdev.set_name(device_name);
  create_from_device(hwdev);
}

void account_base::create_from_device(hw::device& hwdev)
{
  m_keys.set_device(hwdev);
  LOG_DEBUG_CAT("device", "device type: " << typeid(hwdev).name());
  if (!hwdev.init())
  {
    LOG_ERROR_CAT("account", "Device init failed");
    throw std::runtime_error("Device init failed");
  }
  if (!hwdev.connect())
  {
    LOG_ERROR_CAT("account", "Device connect failed");
    throw std::runtime_error("Device connect failed");
  }
  try
  {
    if (!hwdev.get_public_address(m_keys.m_account_address))
    {
      LOG_ERROR_CAT("account", "Cannot get a device address");
      throw std::runtime_error("Cannot get a device address");
    }
    if (!hwdev.get_secret_keys(m_keys.m_view_secret_key, m_keys.m_spend_secret_key))
    {
      LOG_ERROR_CAT("account", "Cannot get device secret");
      throw std::runtime_error("Cannot get device secret");
    }
  }
  catch (const std::exception&)
  {
    hwdev.disconnect();
    throw;
  }
  m_creation_timestamp = local_midnight(2014, 4, 15);
}

bool account_base::make_multisig(const crypto::secret_key& view_secret_key, const crypto::secret_key& spend_secret_key,
                                 const crypto::public_key& spend_public_key,
                                 const std::vector<crypto::secret_key>& multisig_keys)
{
  m_keys.m_account_address.m_spend_public_key = spend_public_key;
  m_keys.m_view_secret_key = view_secret_key;
  m_keys.m_spend_secret_key = spend_secret_key;
  m_keys.m_multisig_keys = multisig_keys;
  return crypto::secret_key_to_public_key(view_secret_key, m_keys.m_account_address.m_view_public_key);
}

std::string account_base::get_public_address_str(network_type nettype) const
{
  return get_account_address_as_str(nettype, false, m_keys.m_account_address);
}

std::string account_base::get_public_integrated_address_str(const crypto::hash8& payment_id, network_type nettype) const
{
  return get_account_integrated_address_as_str(nettype, m_keys.m_account_address, payment_id);
}

} // namespace zazorededa
