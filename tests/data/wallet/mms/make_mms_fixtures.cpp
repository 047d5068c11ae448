// Writes the older message store files of this directory with Boost.Serialization's
// portable binary archive (from Boost's serialization examples, Debian's
// libboost1.74-doc): the envelope archive around the ChaCha20 (OpenSSL, 8-byte nonce
// form) of the store archive, under the file key of the first view key in
// ../mms_keys.txt. The records are this generator's own stand-ins with the field orders
// and class versions of the older layout; the reader under test shares no code with
// them. Usage: make_mms_fixtures <output directory>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>
#include <openssl/evp.h>

#include "portable_binary_oarchive.hpp"
#include "test_paths.h"

namespace mx
{
template <int N, int Tag>
struct fixed
{
  char data[N] = {};
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& data;
  }
};
using public_key = fixed<32, 1>;
using secret_key = fixed<32, 2>;
using hash = fixed<32, 3>;

template <class T>
T filled(int b)
{
  T t;
  std::memset(t.data, b, sizeof(t.data));
  return t;
}

struct account_address
{
  public_key spend, view;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& spend;
    a& view;
  }
};

// The signer of class version 1 (with the auto-config fields) and of version 0.
template <int V>
struct signer
{
  std::string label;
  std::string transport_address;
  bool pellar_address_known = false;
  account_address pellar_address;
  bool me = false;
  std::uint32_t index = 0;
  std::string auto_config_token;
  public_key auto_config_public_key;
  secret_key auto_config_secret_key;
  std::string auto_config_transport_address;
  bool auto_config_running = false;
  template <class A>
  void serialize(A& a, const unsigned version)
  {
    a& label;
    a& transport_address;
    a& pellar_address_known;
    a& pellar_address;
    a& me;
    a& index;
    if (version < 1)
      return;
    a& auto_config_token;
    a& auto_config_public_key;
    a& auto_config_secret_key;
    a& auto_config_transport_address;
    a& auto_config_running;
  }
};

struct message
{
  std::uint32_t id = 0, type = 0, direction = 0;
  std::string content;
  std::uint64_t created = 0, modified = 0, sent = 0;
  std::uint32_t signer_index = 0;
  hash msg_hash;
  std::uint32_t state = 0, wallet_height = 0, round = 0, signature_count = 0;
  std::string transport_id;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& id;
    a& type;
    a& direction;
    a& content;
    a& created;
    a& modified;
    a& sent;
    a& signer_index;
    a& msg_hash;
    a& state;
    a& wallet_height;
    a& round;
    a& signature_count;
    a& transport_id;
  }
};

template <int V>
struct store
{
  bool active = false;
  std::uint32_t num_authorized_signers = 0;
  int nettype = 0;
  std::uint32_t num_required_signers = 0;
  std::vector<signer<V>> signers;
  std::vector<message> messages;
  std::uint32_t next_message_id = 1;
  bool auto_send = false;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& active;
    a& num_authorized_signers;
    a& nettype;
    a& num_required_signers;
    a& signers;
    a& messages;
    a& next_message_id;
    a& auto_send;
  }
};

struct file_data
{
  std::string magic_string;
  std::uint32_t file_version = 0;
  unsigned char iv[8] = {};
  std::string encrypted_data;
  template <class A>
  void serialize(A& a, unsigned)
  {
    a& magic_string;
    a& file_version;
    a& iv;
    a& encrypted_data;
  }
};

template <int V>
store<V> sample()
{
  store<V> s;
  s.active = true;
  s.num_authorized_signers = 2;
  s.nettype = 1;
  s.num_required_signers = 2;
  for (std::uint32_t i = 0; i < 2; ++i)
  {
    signer<V> g;
    g.label = i == 0 ? "me" : "cosigner";
    g.transport_address = "BM-older-" + std::to_string(i);
    g.pellar_address_known = true;
    g.pellar_address.spend = filled<public_key>(0x10 + i);
    g.pellar_address.view = filled<public_key>(0x20 + i);
    g.me = i == 0;
    g.index = i;
    g.auto_config_token = i == 1 ? "mmstoken" : "";
    g.auto_config_public_key = filled<public_key>(0x30 + i);
    g.auto_config_secret_key = filled<secret_key>(0x40 + i);
    g.auto_config_transport_address = i == 1 ? "BM-chan" : "";
    g.auto_config_running = i == 1;
    s.signers.push_back(g);
  }
  message m;
  m.id = 1;
  m.type = 0;
  m.direction = 1;
  m.content = "older key set";
  m.created = 0x123456789aULL;
  m.modified = 0xfedcba9876543210ULL;
  m.sent = 1700000000;
  m.signer_index = 1;
  m.msg_hash = filled<hash>(0x55);
  m.state = 1;
  m.wallet_height = 300;
  m.round = 0;
  m.signature_count = 0;
  m.transport_id = "";
  s.messages.push_back(m);
  m.id = 2;
  m.type = 1;
  m.direction = 0;
  m.content = std::string(200, 'k');
  m.round = 3;
  m.state = 2;
  m.transport_id = "bm-id-2";
  s.messages.push_back(m);
  s.next_message_id = 3;
  s.auto_send = true;
  return s;
}

std::string file_key()
{
  std::ifstream in(test_paths::test_data("wallet/mms_keys.txt"));
  std::string view, key;
  in >> view >> key;
  std::string out;
  for (std::size_t i = 0; i + 1 < key.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(key.substr(i, 2), nullptr, 16)));
  return out;
}

std::string chacha20(const std::string& key, const unsigned char (&nonce)[8], const std::string& in)
{
  // The 8-byte-nonce form: a 64-bit block counter from 0, then the nonce.
  unsigned char iv[16] = {};
  std::memcpy(iv + 8, nonce, 8);
  std::string out(in.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &n, reinterpret_cast<const unsigned char*>(in.data()),
                    static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

template <class T>
std::string archive_bytes(const T& value)
{
  std::ostringstream ss;
  {
    portable_binary_oarchive a(ss);
    a << value;
  }
  return ss.str();
}

template <int V>
void write_store(const std::string& dir, const std::string& name)
{
  const std::string payload = archive_bytes(sample<V>());
  std::ofstream(dir + "/" + name + ".payload.bin", std::ios::binary | std::ios::trunc) << payload;
  file_data f;
  f.magic_string = "MMS";
  f.file_version = 0;
  for (int i = 0; i < 8; ++i)
    f.iv[i] = static_cast<unsigned char>(0xa1 + i);
  f.encrypted_data = chacha20(file_key(), f.iv, payload);
  std::ofstream(dir + "/" + name + ".file.bin", std::ios::binary | std::ios::trunc) << archive_bytes(f);
}
} // namespace mx

BOOST_CLASS_VERSION(mx::signer<1>, 1)

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::cerr << "usage: make_mms_fixtures <output directory>\n";
    return 2;
  }
  mx::write_store<1>(argv[1], "store_signer_v1");
  mx::write_store<0>(argv[1], "store_signer_v0");
  return 0;
}
