#include "device/device_default.hpp"

#include <cstring>
#include <stdexcept>

#include "crypto/crypto-ops.h"
#include "crypto/fast_scan.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "crypto/slow-hash.h"
#include "device/account_keys.hpp"
#include "orvik/hex.h"
#include "orvik/memwipe.h"
#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"

namespace hw {
namespace core {

namespace {

const char* const LOG_CAT = "serialization";

// Domain bytes of the device's own hashes. The wallet-key byte is fixed for good:
// every wallet file's cipher key depends on it.
const char HASH_KEY_SUBADDRESS[8] = {'S', 'u', 'b', 'A', 'd', 'd', 'r', '\0'};
const unsigned char HASH_KEY_WALLET = 0x8c;
const unsigned char HASH_KEY_ENCRYPTED_PAYMENT_ID = 0x8d;

using scrubbed_key = orvik::mlocked<tools::scrubbed<rct::key>>;

template <typename T>
const unsigned char* u8(const T& v)
{
  return reinterpret_cast<const unsigned char*>(&v);
}
template <typename T>
unsigned char* u8(T& v)
{
  return reinterpret_cast<unsigned char*>(&v);
}

[[noreturn]] void fail(const std::string& text)
{
  LOG_ERROR_CAT(LOG_CAT, text);
  throw std::runtime_error(text);
}

} // namespace

device_default::device_default() = default;
device_default::~device_default() = default;

device_default::operator bool() const { return false; }

bool device_default::set_name(const std::string& n)
{
  name = n;
  return true;
}

std::string device_default::get_name() const { return name; }

bool device_default::init() { return true; }
bool device_default::release() { return true; }
bool device_default::connect() { return true; }
bool device_default::disconnect() { return true; }

bool device_default::set_mode(device_mode m)
{
  mode = m;
  return true;
}

device::device_type device_default::get_type() const { return device_type::SOFTWARE; }

// A class built on this one that reports hardware stands for a device: it signs in order.
bool device_default::signs_on_any_thread() const { return get_type() == device_type::SOFTWARE; }

// Nothing shared to protect: scanning tasks use the device in parallel.
void device_default::lock() {}
void device_default::unlock() {}
bool device_default::try_lock() { return true; }

bool device_default::get_public_address(zazorededa::account_public_address& pubkey)
{
  fail("device function not supported: get_public_address (declared in device.hpp).");
}

bool device_default::get_secret_keys(crypto::secret_key& viewkey, crypto::secret_key& spendkey)
{
  fail("device function not supported: get_secret_keys (declared in device.hpp).");
}

bool device_default::generate_chacha_key(const zazorededa::account_keys& keys, crypto::chacha_key& key,
                                         std::uint64_t kdf_rounds)
{
  orvik::mlocked<tools::scrubbed<std::array<unsigned char, 65>>> data;
  std::memcpy(data.data(), &keys.m_view_secret_key, 32);
  std::memcpy(data.data() + 32, &keys.m_spend_secret_key, 32);
  data[64] = HASH_KEY_WALLET;
  orvik::mlocked<tools::scrubbed<crypto::hash>> h;
  crypto::cn_slow_hash(data.data(), data.size(), h, 0, 0);
  for (std::uint64_t i = 1; i < kdf_rounds; ++i)
    crypto::cn_slow_hash(h.data, sizeof(h.data), h, 0, 0);
  static_assert(sizeof(key) == sizeof(h), "cipher key size");
  std::memcpy(key.data(), h.data, key.size());
  return true;
}

bool device_default::derive_subaddress_public_key(const crypto::public_key& out_key,
                                                  const crypto::key_derivation& derivation,
                                                  std::size_t output_index, crypto::public_key& derived_key)
{
  return crypto::scan_derive_subaddress_public_key(out_key, derivation, output_index, derived_key);
}

crypto::public_key device_default::get_subaddress_spend_public_key(const zazorededa::account_keys& keys,
                                                                   const zazorededa::subaddress_index& index)
{
  if (index.is_zero())
    return keys.m_account_address.m_spend_public_key;
  const crypto::secret_key m = get_subaddress_secret_key(keys.m_view_secret_key, index);
  crypto::public_key M;
  crypto::secret_key_to_public_key(m, M);
  return rct::rct2pk(rct::addKeys(rct::pk2rct(keys.m_account_address.m_spend_public_key), rct::pk2rct(M)));
}

std::vector<crypto::public_key> device_default::get_subaddress_spend_public_keys(
    const zazorededa::account_keys& keys, std::uint32_t account, std::uint32_t begin, std::uint32_t end)
{
  if (end < begin)
    fail("begin > end");
  std::vector<crypto::public_key> pkeys;
  pkeys.reserve(end - begin);

  ge_p3 p3;
  if (ge_frombytes_vartime(&p3, u8(keys.m_account_address.m_spend_public_key)) != 0)
    fail("ge_frombytes_vartime failed to convert spend public key");
  ge_cached cached;
  ge_p3_to_cached(&cached, &p3);

  for (std::uint32_t minor = begin; minor < end; ++minor) {
    if (account == 0 && minor == 0) {
      pkeys.push_back(keys.m_account_address.m_spend_public_key);
      continue;
    }
    const crypto::secret_key m = get_subaddress_secret_key(keys.m_view_secret_key, {account, minor});
    ge_p3 mG;
    ge_scalarmult_base(&mG, u8(m));
    ge_p1p1 sum;
    ge_add(&sum, &mG, &cached);
    ge_p3 r;
    ge_p1p1_to_p3(&r, &sum);
    crypto::public_key out;
    ge_p3_tobytes(u8(out), &r);
    pkeys.push_back(out);
  }
  return pkeys;
}

zazorededa::account_public_address device_default::get_subaddress(const zazorededa::account_keys& keys,
                                                                  const zazorededa::subaddress_index& index)
{
  if (index.is_zero())
    return keys.m_account_address;
  const crypto::public_key D = get_subaddress_spend_public_key(keys, index);
  rct::key C, a;
  std::memcpy(a.bytes, &keys.m_view_secret_key, 32);
  rct::scalarmultKey(C, rct::pk2rct(D), a);
  memwipe(&a, sizeof(a));
  zazorededa::account_public_address address;
  address.m_spend_public_key = D;
  address.m_view_public_key = rct::rct2pk(C);
  return address;
}

crypto::secret_key device_default::get_subaddress_secret_key(const crypto::secret_key& a,
                                                             const zazorededa::subaddress_index& index)
{
  orvik::mlocked<tools::scrubbed<std::array<unsigned char, 48>>> data;
  std::memcpy(data.data(), HASH_KEY_SUBADDRESS, 8);
  std::memcpy(data.data() + 8, &a, 32);
  for (int i = 0; i < 4; ++i) {
    data[40 + i] = static_cast<unsigned char>(index.major >> (8 * i));
    data[44 + i] = static_cast<unsigned char>(index.minor >> (8 * i));
  }
  crypto::secret_key m;
  crypto::hash_to_scalar(data.data(), data.size(), m);
  return m;
}

bool device_default::verify_keys(const crypto::secret_key& secret_key, const crypto::public_key& public_key)
{
  crypto::public_key calculated;
  if (!crypto::secret_key_to_public_key(secret_key, calculated))
    return false;
  return calculated == public_key;
}

bool device_default::scalarmultKey(rct::key& aP, const rct::key& P, const rct::key& a)
{
  rct::scalarmultKey(aP, P, a);
  return true;
}

bool device_default::scalarmultBase(rct::key& aG, const rct::key& a)
{
  rct::scalarmultBase(aG, a);
  return true;
}

bool device_default::sc_secret_add(crypto::secret_key& r, const crypto::secret_key& a, const crypto::secret_key& b)
{
  sc_add(u8(r), u8(a), u8(b));
  return true;
}

crypto::secret_key device_default::generate_keys(crypto::public_key& pub, crypto::secret_key& sec,
                                                 const crypto::secret_key& recovery_key, bool recover)
{
  return crypto::generate_keys(pub, sec, recovery_key, recover);
}

bool device_default::generate_key_derivation(const crypto::public_key& key1, const crypto::secret_key& key2,
                                             crypto::key_derivation& derivation)
{
  return crypto::scan_generate_key_derivation(key1, key2, derivation);
}

// A class built on this one that changes the single derivation overrides these two as
// well, so that every key still goes through its own derivation.
void device_default::generate_key_derivations(const crypto::public_key* pubs, std::size_t count,
                                              const crypto::secret_key& sec, crypto::key_derivation* derivations,
                                              bool* ok)
{
  crypto::scan_generate_key_derivations(pubs, count, sec, derivations, ok);
}

std::size_t device_default::key_derivation_group_size() const
{
  return crypto::scan_batch_width();
}

bool device_default::conceal_derivation(crypto::key_derivation& derivation, const crypto::public_key& tx_pub_key,
                                        const std::vector<crypto::public_key>& additional_tx_pub_keys,
                                        const crypto::key_derivation& main_derivation,
                                        const std::vector<crypto::key_derivation>& additional_derivations)
{
  return true;
}

bool device_default::derivation_to_scalar(const crypto::key_derivation& derivation, std::size_t output_index,
                                          crypto::ec_scalar& res)
{
  crypto::derivation_to_scalar(derivation, output_index, res);
  return true;
}

bool device_default::derive_secret_key(const crypto::key_derivation& derivation, std::size_t output_index,
                                       const crypto::secret_key& sec, crypto::secret_key& derived_sec)
{
  crypto::derive_secret_key(derivation, output_index, sec, derived_sec);
  return true;
}

bool device_default::derive_public_key(const crypto::key_derivation& derivation, std::size_t output_index,
                                       const crypto::public_key& pub, crypto::public_key& derived_pub)
{
  return crypto::derive_public_key(derivation, output_index, pub, derived_pub);
}

bool device_default::secret_key_to_public_key(const crypto::secret_key& sec, crypto::public_key& pub)
{
  return crypto::secret_key_to_public_key(sec, pub);
}

bool device_default::generate_key_image(const crypto::public_key& pub, const crypto::secret_key& sec,
                                        crypto::key_image& image)
{
  crypto::generate_key_image(pub, sec, image);
  return true;
}

void device_default::public_keys_and_key_images(const crypto::secret_key* secs, const crypto::public_key* out_keys,
                                                std::size_t count, crypto::public_key* pubs,
                                                crypto::key_image* images, bool* ok)
{
  crypto::public_keys_and_key_images(secs, out_keys, count, pubs, images, ok);
}

bool device_default::derive_view_tag(const crypto::key_derivation& derivation, std::size_t output_index,
                                     crypto::view_tag& view_tag)
{
  crypto::derive_view_tag(derivation, output_index, view_tag);
  return true;
}

void device_default::generate_tx_proof(const crypto::hash& prefix_hash, const crypto::public_key& R,
                                       const crypto::public_key& A, const std::optional<crypto::public_key>& B,
                                       const crypto::public_key& D, const crypto::secret_key& r,
                                       crypto::signature& sig)
{
  crypto::generate_tx_proof(prefix_hash, R, A, B, D, r, sig);
}

bool device_default::open_tx(crypto::secret_key& tx_key)
{
  crypto::public_key tx_pub;
  crypto::secret_key tx_sec;
  const crypto::secret_key raw = generate_keys(tx_pub, tx_sec, crypto::null_skey, false);
  tx_key = tx_sec;
  memwipe(&tx_pub, sizeof(tx_pub));
  return true;
}

void device_default::get_transaction_prefix_hash(const zazorededa::transaction_prefix& tx, crypto::hash& h)
{
  // A prefix that cannot be encoded has no hash to sign; never pass on a partial one.
  if (!zazorededa::get_transaction_prefix_hash(tx, h))
    fail("failed to hash the transaction prefix");
}

bool device_default::encrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& public_key,
                                        const crypto::secret_key& secret_key)
{
  destination_derivation made;
  const bool ok = generate_key_derivation(public_key, secret_key, made.derivation) &&
                  encrypt_payment_id_with(payment_id, made);
  memwipe(&made, sizeof(made));
  return ok;
}

bool device_default::encrypt_payment_id_with(crypto::hash8& payment_id, const destination_derivation& made)
{
  unsigned char data[33];
  std::memcpy(data, &made.derivation, 32);
  data[32] = HASH_KEY_ENCRYPTED_PAYMENT_ID;
  crypto::hash hash;
  ::cn_fast_hash(data, sizeof(data), hash.data);
  for (std::size_t b = 0; b < 8; ++b)
    payment_id.data[b] ^= hash.data[b];
  memwipe(data, sizeof(data));
  memwipe(&hash, sizeof(hash));
  return true;
}

rct::key device_default::genCommitmentMask(const rct::key& amount_key)
{
  return rct::genCommitmentMask(amount_key);
}

bool device_default::ecdhEncode(rct::ecdhTuple& unmasked, const rct::key& shared_sec, bool short_amount)
{
  rct::ecdhEncode(unmasked, shared_sec, short_amount);
  return true;
}

bool device_default::ecdhDecode(rct::ecdhTuple& masked, const rct::key& shared_sec, bool short_amount)
{
  rct::ecdhDecode(masked, shared_sec, short_amount);
  return true;
}

bool device_default::generate_output_ephemeral_keys(
    const std::size_t tx_version, const zazorededa::account_keys& sender_account_keys,
    const crypto::public_key& txkey_pub, const crypto::secret_key& tx_key,
    const zazorededa::tx_destination_entry& dst_entr,
    const std::optional<zazorededa::account_public_address>& change_addr, const std::size_t output_index,
    const bool& need_additional_txkeys, const std::vector<crypto::secret_key>& additional_tx_keys,
    std::vector<crypto::public_key>& additional_tx_public_keys, std::vector<rct::key>& amount_keys,
    crypto::public_key& out_eph_public_key, const bool use_view_tags, crypto::view_tag& view_tag)
{
  return generate_output_ephemeral_keys_with(nullptr, tx_version, sender_account_keys, txkey_pub, tx_key, dst_entr,
                                             change_addr, output_index, need_additional_txkeys, additional_tx_keys,
                                             additional_tx_public_keys, amount_keys, out_eph_public_key,
                                             use_view_tags, view_tag);
}

bool device_default::generate_output_ephemeral_keys_with(
    const destination_derivation* made, const std::size_t tx_version,
    const zazorededa::account_keys& sender_account_keys, const crypto::public_key& txkey_pub,
    const crypto::secret_key& tx_key, const zazorededa::tx_destination_entry& dst_entr,
    const std::optional<zazorededa::account_public_address>& change_addr, const std::size_t output_index,
    const bool& need_additional_txkeys, const std::vector<crypto::secret_key>& additional_tx_keys,
    std::vector<crypto::public_key>& additional_tx_public_keys, std::vector<rct::key>& amount_keys,
    crypto::public_key& out_eph_public_key, const bool use_view_tags, crypto::view_tag& view_tag)
{
  crypto::key_derivation derivation;

  crypto::secret_key additional_txkey;
  crypto::public_key additional_txkey_pub;
  if (need_additional_txkeys) {
    additional_txkey = additional_tx_keys[output_index];
    rct::key pub, sec;
    std::memcpy(sec.bytes, &additional_txkey, 32);
    if (dst_entr.is_subaddress)
      rct::scalarmultKey(pub, rct::pk2rct(dst_entr.addr.m_spend_public_key), sec);
    else
      rct::scalarmultBase(pub, sec);
    memwipe(&sec, sizeof(sec));
    additional_txkey_pub = rct::rct2pk(pub);
  }

  if (change_addr && dst_entr.addr == *change_addr) {
    // Change goes back to the sender, who finds it with the view key.
    if (!generate_key_derivation(txkey_pub, sender_account_keys.m_view_secret_key, derivation)) {
      LOG_ERROR_CAT(LOG_CAT, "at creation outs: failed to generate_key_derivation(" << txkey_pub << ", <viewkey>)");
      return false;
    }
  } else {
    const bool with_tx_key = !(dst_entr.is_subaddress && need_additional_txkeys);
    const crypto::secret_key& s = with_tx_key ? tx_key : additional_txkey;
    // Only a derivation of this very view key with the transaction key stands for it.
    if (made && with_tx_key && made->view_key == dst_entr.addr.m_view_public_key)
      derivation = made->derivation;
    else if (!generate_key_derivation(dst_entr.addr.m_view_public_key, s, derivation)) {
      LOG_ERROR_CAT(LOG_CAT, "at creation outs: failed to generate_key_derivation(" << dst_entr.addr.m_view_public_key
                                                                              << ")");
      return false;
    }
  }

  if (need_additional_txkeys)
    additional_tx_public_keys.push_back(additional_txkey_pub);

  if (tx_version > 1) {
    crypto::secret_key scalar1;
    derivation_to_scalar(derivation, output_index, scalar1);
    rct::key k;
    std::memcpy(k.bytes, &scalar1, 32);
    amount_keys.push_back(k);
    memwipe(&k, sizeof(k));
  }

  if (use_view_tags)
    derive_view_tag(derivation, output_index, view_tag);

  if (!derive_public_key(derivation, output_index, dst_entr.addr.m_spend_public_key, out_eph_public_key)) {
    LOG_ERROR_CAT(LOG_CAT, "at creation outs: failed to derive_public_key(" << output_index << ", "
                                                                      << dst_entr.addr.m_spend_public_key << ")");
    return false;
  }
  return true;
}

bool device_default::mlsag_prehash(const std::string& blob, std::size_t inputs_size, std::size_t outputs_size,
                                   const rct::keyV& hashes, const rct::ctkeyV& outPk, rct::key& prehash)
{
  prehash = rct::cn_fast_hash(hashes);
  return true;
}

bool device_default::mlsag_prepare(const rct::key& H, const rct::key& xx, rct::key& a, rct::key& aG, rct::key& aH,
                                   rct::key& rvII)
{
  rct::skpkGen(a, aG);
  rct::scalarmultKey(aH, H, a);
  rct::scalarmultKey(rvII, H, xx);
  return true;
}

bool device_default::mlsag_prepare(rct::key& a, rct::key& aG)
{
  rct::skpkGen(a, aG);
  return true;
}

bool device_default::mlsag_hash(const rct::keyV& toHash, rct::key& c_old)
{
  c_old = rct::hash_to_scalar(toHash);
  return true;
}

bool device_default::mlsag_sign(const rct::key& c, const rct::keyV& xx, const rct::keyV& alpha,
                                const std::size_t rows, const std::size_t dsRows, rct::keyV& ss)
{
  if (dsRows > rows)
    fail("dsRows greater than rows");
  if (xx.size() != rows)
    fail("xx size does not match rows");
  if (alpha.size() != rows)
    fail("alpha size does not match rows");
  if (ss.size() != rows)
    fail("ss size does not match rows");
  for (std::size_t j = 0; j < rows; ++j)
    sc_mulsub(ss[j].bytes, c.bytes, xx[j].bytes, alpha[j].bytes);
  return true;
}

bool device_default::clsag_prepare(const rct::key& p, const rct::key& z, rct::key& I, rct::key& D,
                                   const rct::key& H, rct::key& a, rct::key& aG, rct::key& aH)
{
  rct::skpkGen(a, aG);
  rct::scalarmultKey(aH, H, a);
  rct::scalarmultKey(I, H, p);
  rct::scalarmultKey(D, H, z);
  return true;
}

bool device_default::clsag_hash(const rct::keyV& data, rct::key& hash)
{
  hash = rct::hash_to_scalar(data);
  return true;
}

bool device_default::clsag_sign(const rct::key& c, const rct::key& a, const rct::key& p, const rct::key& z,
                                const rct::key& mu_P, const rct::key& mu_C, rct::key& s)
{
  scrubbed_key s0_p_mu_P;
  sc_mul(s0_p_mu_P.bytes, mu_P.bytes, p.bytes);
  scrubbed_key s0_add_z_mu_C;
  sc_muladd(s0_add_z_mu_C.bytes, mu_C.bytes, z.bytes, s0_p_mu_P.bytes);
  sc_mulsub(s.bytes, c.bytes, s0_add_z_mu_C.bytes, a.bytes);
  return true;
}

bool device_default::close_tx() { return true; }

void register_all(std::map<std::string, std::unique_ptr<device>>& registry)
{
  static device_default* default_core_device = nullptr;
  if (!default_core_device) {
    default_core_device = new device_default();
    default_core_device->set_name("default_core_device");
  }
  registry.emplace("default", std::unique_ptr<device>(default_core_device));
}

} // namespace core
} // namespace hw
