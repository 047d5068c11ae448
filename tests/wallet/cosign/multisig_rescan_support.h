// A multisig signer's engine for the scanning and refresh suites: signer A of a 2-of-3
// group whose shares are a, b, c (A holds a and b, B holds a and c), and access to the
// import data the engine holds for the refresh.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "command_output.h"
#include "crypto/crypto.h"
#include "orvik/hex.h"
#include "ringct/rctOps.h"
#include "../support/test_view.h"
#include "wallet/engine/vivero2.h"
#include "test_paths.h"

namespace multisig_rescan_test
{
template <typename T>
std::string hex(const T& v)
{
  return orvik::to_hex::string(orvik::as_byte_span(v));
}

struct group_keys
{
  crypto::secret_key a = rct::rct2sk(rct::skGen()), b = rct::rct2sk(rct::skGen()), c = rct::rct2sk(rct::skGen());
  crypto::secret_key view = rct::rct2sk(rct::skGen());
  crypto::secret_key own_spend = rct::rct2sk(rct::skGen());
  zazorededa::account_public_address address{};

  group_keys()
  {
    crypto::secret_key sum;
    sc_add(reinterpret_cast<unsigned char*>(sum.data), reinterpret_cast<const unsigned char*>(a.data),
           reinterpret_cast<const unsigned char*>(b.data));
    sc_add(reinterpret_cast<unsigned char*>(sum.data), reinterpret_cast<const unsigned char*>(sum.data),
           reinterpret_cast<const unsigned char*>(c.data));
    crypto::crypto_ops::secret_key_to_public_key(sum, address.m_spend_public_key);
    crypto::crypto_ops::secret_key_to_public_key(view, address.m_view_public_key);
  }

  void make_signer_a(tools::vivero2& w) const
  {
    tools::vivero2::test_view::make_signer(w, own_spend, view, address.m_spend_public_key, {a, b});
  }

  static crypto::key_image partial(const crypto::secret_key& share, const crypto::public_key& out_key)
  {
    crypto::key_image ki;
    crypto::crypto_ops::generate_key_image(out_key, share, ki);
    return ki;
  }

  // Signer B's record for one output: its two partial images and one nonce pair.
  tools::multisig_info record_of_b(const crypto::public_key& out_key) const
  {
    tools::multisig_info info;
    crypto::crypto_ops::secret_key_to_public_key(c, info.m_signer);
    info.m_partial_key_images = {partial(a, out_key), partial(c, out_key)};
    info.m_LR.push_back({rct::pkGen(), rct::pkGen()});
    return info;
  }

  // The Python model's output key and full key image (all three shares once) of output i
  // received under tx_key at the main address.
  std::vector<std::string> model_image(const crypto::public_key& tx_key, std::size_t i) const
  {
    const std::string cmd = std::string(TAVREL_PYTHON) + " " + test_paths::source_dir() +
                            "/tests/multisig/multisig_model.py composite " + hex(view) + " " + hex(tx_key) + " " +
                            std::to_string(i) + " " + hex(address.m_spend_public_key) + " 0 0 " + hex(a) + " " +
                            hex(b) + " " + hex(c);
    return test_support::command_output_lines(cmd);
  }
};
} // namespace multisig_rescan_test
