// A co-signer's rebuild of a proposer's multisig transaction, the transaction edited by
// the fuzz bytes (tests/fuzz/fuzz_text_edits.h) after a trip through its encoding. The
// builder reads the proposer's range proof, pseudo outputs and CLSAG values: whatever
// it accepts must rebuild the proposer's prefix exactly, and the co-signer's share must
// then be computable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <sodium.h>

#include "fuzz_log_levels.h"
#include "fuzz_text_edits.h"
#include "multisig_tx_fixture.h"

namespace {
using namespace multisig_tx_test;

struct proposal
{
  group g{2, 2};
  construction c;
  std::string blob;
  crypto::hash prefix;

  proposal()
  {
    if (sodium_init() < 0)
      std::abort();
    c = spend(g, {pay_to(g.address, 4000000, 0), pay_to(g.address, 3000000, 1)}, 3, {0, 2});
    multisig::signing::tx_builder_ringct_t builder;
    if (!propose(builder, g.signers[0], c))
      std::abort();
    blob = zazorededa::tx_to_blob(c.tx);
    prefix = zazorededa::get_transaction_prefix_hash(c.tx);
  }
};

const proposal& shared_proposal()
{
  static const proposal p;
  return p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  const proposal& p = shared_proposal();
  const std::string edited = fuzz_edited_text(p.blob, data, size);
  zazorededa::transaction proposed;
  try
  {
    if (!zazorededa::parse_and_validate_tx_from_blob(edited, proposed))
      return 0;
  }
  catch (const std::exception&)
  {
    return 0; // a commitment that is not a point, refused by the reader
  }
  construction c = p.c;
  c.tx = proposed;
  multisig::signing::tx_builder_ringct_t cosigner;
  zazorededa::transaction rebuilt;
  bool accepted = false;
  try
  {
    accepted = rebuild(cosigner, p.g.signers[1], c, rebuilt);
  }
  catch (const std::runtime_error&)
  {
    return 0; // a proposer's key that is not a point
  }
  if (!accepted)
    return 0;
  if (!(zazorededa::get_transaction_prefix_hash(rebuilt) == p.prefix))
    std::abort();
  const std::size_t inputs = c.sources.size();
  rct::keyM totals(inputs, rct::keyV(2, rct::G)), alpha(inputs, rct::keyV(2, rct::I));
  rct::keyV c_0(inputs), s(inputs);
  if (!cosigner.next_partial_sign(totals, totals, alpha, rct::I, c_0, s))
    std::abort();
  return 0;
}
