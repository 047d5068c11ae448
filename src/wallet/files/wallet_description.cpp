// Reading a wallet description. The document is parsed in place, so the secrets in it
// live only in the caller's buffer, which is wiped at the end.
#include "wallet/files/wallet_description.h"

#include <cstdio>
#include <cstring>

#include "common/rapidjson_headers.h"

#include "mnemonics/electrum-words.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "crypto/passphrase_key.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/errors/wallet_log_category.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace tools
{
namespace
{
struct wipe_text
{
  std::string& text;
  ~wipe_text()
  {
    if (!text.empty())
      memwipe(&text[0], text.size());
    text.clear();
  }
};

// A member looked up by key: nothing, or its value.
const rapidjson::Value* member(const rapidjson::Value& root, const char* key)
{
  const auto it = root.FindMember(key);
  return it == root.MemberEnd() ? nullptr : &it->value;
}

void log_missing(const char* key)
{
  LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field " << key << " not found in JSON");
}

void log_wrong_type(const char* key, const char* type)
{
  LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field " << key << " found in JSON, but not " << type);
}

// An optional string member: false when present and not a string.
bool optional_string(const rapidjson::Value& root, const char* key, const rapidjson::Value*& out)
{
  out = member(root, key);
  if (out && !out->IsString())
  {
    log_wrong_type(key, "String");
    return false;
  }
  return true;
}

// 64 hexadecimal digits into a key; false for anything else.
bool decode_secret_key(const rapidjson::Value& text, crypto::secret_key& key)
{
  std::string bytes;
  wipe_text wipe{bytes};
  if (!orvik::from_hex::to_string(bytes, std::string_view(text.GetString(), text.GetStringLength())) ||
      bytes.size() != sizeof(key.data))
    return false;
  std::memcpy(key.data, bytes.data(), sizeof(key.data));
  return true;
}

bool all_zero(const crypto::secret_key& key)
{
  unsigned char any = 0;
  for (std::size_t i = 0; i < sizeof(key.data); ++i)
    any |= static_cast<unsigned char>(key.data[i]);
  return any == 0;
}

std::string fill_version_text(std::uint32_t field_version, std::uint32_t current_version)
{
  char buf[256];
  std::snprintf(buf, sizeof buf, vivero2::tr("Version %u too new, we can only grok up to %u"), field_version,
                current_version);
  return buf;
}
} // namespace

bool read_wallet_description(std::string& text, zazorededa::network_type nettype, wallet_description& out)
{
  wipe_text wipe{text};
  out = wallet_description{};

  // A NUL inside would end the in-place parse early and hide what follows it.
  rapidjson::Document json;
  const bool unparsable = text.find('\0') != std::string::npos || json.ParseInsitu(&text[0]).HasParseError() ||
                          !json.IsObject();
  WALLET_THROW_IF(unparsable, tools::error::wallet_internal_error, vivero2::tr("Failed to parse JSON"));

  const rapidjson::Value* v = member(json, "version");
  if (!v)
  {
    log_missing("version");
    return false;
  }
  if (!v->IsUint())
  {
    log_wrong_type("version", "Uint");
    return false;
  }
  const std::uint32_t field_version = v->GetUint();
  const std::uint32_t current_version = WALLET_DESCRIPTION_VERSION;
  WALLET_THROW_IF(field_version > current_version, tools::error::wallet_internal_error,
                  fill_version_text(field_version, current_version));
  out.version = field_version;

  v = member(json, "filename");
  if (!v)
  {
    log_missing("filename");
    return false;
  }
  if (!v->IsString())
  {
    log_wrong_type("filename", "String");
    return false;
  }
  out.filename.assign(v->GetString(), v->GetStringLength());

  v = member(json, "scan_from_height");
  if (v)
  {
    if (!v->IsUint64())
    {
      log_wrong_type("scan_from_height", "Uint64");
      return false;
    }
    out.has_scan_from_height = true;
    out.scan_from_height = v->GetUint64();
  }

  if (!optional_string(json, "password", v))
    return false;
  if (v)
    out.password = orvik::wipeable_string(v->GetString(), v->GetStringLength());

  if (!optional_string(json, "viewkey", v))
    return false;
  if (v)
  {
    out.has_viewkey = true;
    WALLET_THROW_IF(!decode_secret_key(*v, out.viewkey), tools::error::wallet_internal_error,
                    vivero2::tr("failed to parse view key secret key"));
    WALLET_THROW_IF(all_zero(out.viewkey), tools::error::wallet_internal_error,
                    vivero2::tr("view secret key may not be all zeroes"));
    crypto::public_key pkey;
    WALLET_THROW_IF(!crypto::secret_key_to_public_key(out.viewkey, pkey), tools::error::wallet_internal_error,
                    vivero2::tr("failed to verify view key secret key"));
  }

  if (!optional_string(json, "spendkey", v))
    return false;
  if (v)
  {
    out.has_spendkey = true;
    WALLET_THROW_IF(!decode_secret_key(*v, out.spendkey), tools::error::wallet_internal_error,
                    vivero2::tr("failed to parse spend key secret key"));
    WALLET_THROW_IF(all_zero(out.spendkey), tools::error::wallet_internal_error,
                    vivero2::tr("spend secret key may not be all zeroes"));
    crypto::public_key pkey;
    WALLET_THROW_IF(!crypto::secret_key_to_public_key(out.spendkey, pkey), tools::error::wallet_internal_error,
                    vivero2::tr("failed to verify spend key secret key"));
  }

  bool old_style_seed = false;
  if (!optional_string(json, "seed", v))
    return false;
  if (v)
  {
    out.has_seed = true;
    const orvik::wipeable_string seed(v->GetString(), v->GetStringLength());
    WALLET_THROW_IF(!crypto::ElectrumWords::words_to_bytes(seed, out.recovery_key, out.seed_language),
                    tools::error::wallet_internal_error, vivero2::tr("Electrum-style word list failed verification"));
    old_style_seed = crypto::ElectrumWords::get_is_old_style_seed(seed);

    if (!optional_string(json, "seed_passphrase", v))
      return false;
    if (v && v->GetStringLength() > 0)
    {
      const orvik::wipeable_string passphrase(v->GetString(), v->GetStringLength());
      out.recovery_key = zazorededa::decrypt_key(out.recovery_key, passphrase);
    }
  }

  if (!optional_string(json, "address", v))
    return false;
  if (v)
  {
    out.has_address = true;
    out.address.assign(v->GetString(), v->GetStringLength());
  }

  v = member(json, "create_address_file");
  if (v)
  {
    if (!v->IsInt())
    {
      log_wrong_type("create_address_file", "Int");
      return false;
    }
    out.create_address_file = v->GetInt();
  }

  if (out.has_seed)
    WALLET_THROW_IF(out.has_viewkey || out.has_spendkey, tools::error::wallet_internal_error,
                    vivero2::tr("Both Electrum-style word list and private key(s) specified"));
  else
    WALLET_THROW_IF(!out.has_viewkey && !out.has_spendkey, tools::error::wallet_internal_error,
                    vivero2::tr("At least one of either an Electrum-style word list, private view key, or private "
                                "spend key must be specified"));

  if (out.has_address)
  {
    zazorededa::address_parse_info info;
    WALLET_THROW_IF(!zazorededa::get_account_address_from_str(info, nettype, out.address),
                    tools::error::wallet_internal_error, vivero2::tr("invalid address"));
    if (out.has_viewkey)
    {
      crypto::public_key pkey;
      WALLET_THROW_IF(!crypto::secret_key_to_public_key(out.viewkey, pkey), tools::error::wallet_internal_error,
                      vivero2::tr("failed to verify view key secret key"));
      WALLET_THROW_IF(info.address.m_view_public_key != pkey, tools::error::wallet_internal_error,
                      vivero2::tr("view key does not match standard address"));
    }
    if (out.has_spendkey)
    {
      crypto::public_key pkey;
      WALLET_THROW_IF(!crypto::secret_key_to_public_key(out.spendkey, pkey), tools::error::wallet_internal_error,
                      vivero2::tr("failed to verify spend key secret key"));
      WALLET_THROW_IF(info.address.m_spend_public_key != pkey, tools::error::wallet_internal_error,
                      vivero2::tr("spend key does not match standard address"));
    }
    // A wallet made from the spend key alone takes the view key derived from it; an
    // address with another view key would describe a different wallet.
    if (out.has_spendkey && !out.has_viewkey)
    {
      zazorededa::account_base derived;
      derived.generate(out.spendkey, true, false);
      WALLET_THROW_IF(info.address.m_view_public_key != derived.get_keys().m_account_address.m_view_public_key,
                      tools::error::wallet_internal_error, vivero2::tr("view key does not match standard address"));
    }
  }

  const bool deprecated_wallet = out.has_seed && (out.seed_language == crypto::ElectrumWords::old_language_name ||
                                                  old_style_seed);
  WALLET_THROW_IF(deprecated_wallet, tools::error::wallet_internal_error,
                  vivero2::tr("Cannot generate deprecated wallets from JSON"));
  return true;
}
} // namespace tools
