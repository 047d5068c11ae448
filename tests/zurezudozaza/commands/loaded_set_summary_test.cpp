// The question asked over a loaded transaction set, and the sets it refuses before asking:
// records made here, addresses from fixed bytes (the summary compares their keys only).
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/commands/backend.h"

namespace {

using zazorededa::account_public_address;

constexpr std::uint64_t COIN = 100000000;

account_public_address address_of(unsigned char tag)
{
  account_public_address a{};
  std::memset(&a.m_spend_public_key, tag, sizeof(a.m_spend_public_key));
  std::memset(&a.m_view_public_key, tag + 1, sizeof(a.m_view_public_key));
  return a;
}

std::string text_of(const account_public_address& a)
{
  return zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, a);
}

zazorededa::tx_destination_entry to(const account_public_address& a, std::uint64_t amount)
{
  zazorededa::tx_destination_entry d;
  d.address_text = text_of(a);
  d.amount = amount;
  d.addr = a;
  return d;
}

tools::tx_construction_data record(std::vector<std::uint64_t> inputs, std::vector<zazorededa::tx_destination_entry> splits,
                                   const zazorededa::tx_destination_entry& change, std::size_t ring = 16)
{
  tools::tx_construction_data cd;
  for (const std::uint64_t amount : inputs)
  {
    zazorededa::tx_source_entry src;
    src.amount = amount;
    src.outputs.resize(ring);
    cd.sources.push_back(src);
  }
  cd.splitted_dsts = std::move(splits);
  cd.change_dts = change;
  return cd;
}

std::string summary(const std::vector<tools::tx_construction_data>& set, std::string& refusal,
                    const std::string& extra = "")
{
  return zazorededa::loaded_set_summary(
    zazorededa::MAINNET, set.size(),
    [&set](std::size_t n) -> const tools::tx_construction_data& { return set[n]; }, extra, refusal);
}

const account_public_address A = address_of(0x10);
const account_public_address B = address_of(0x20);
const account_public_address D = address_of(0x30);

TEST(loaded_set_summary, the_question_and_its_parts)
{
  std::vector<std::uint8_t> dummy_id_extra;
  {
    zazorededa::blobdata nonce;
    crypto::hash8 id{};
    zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(nonce, id);
    ASSERT_TRUE(zazorededa::add_extra_nonce_to_tx_extra(dummy_id_extra, nonce));
  }
  tools::tx_construction_data with_dummy_id =
    record({10 * COIN}, {to(B, 3 * COIN), to(A, 6 * COIN + COIN / 2)}, to(A, 6 * COIN + COIN / 2));
  with_dummy_id.extra = dummy_id_extra;

  struct row
  {
    const char* what;
    std::vector<tools::tx_construction_data> set;
    std::string extra;
    std::string question;
  };
  const std::string a = text_of(A), b = text_of(B);
  const row rows[] = {
    {"change back to a paid address leaves only the payment",
     {record({10 * COIN}, {to(B, 3 * COIN), to(A, 6 * COIN + COIN / 2)}, to(A, 6 * COIN + COIN / 2))},
     "",
     "Loaded 1 transactions, for 10.00000000, fee 0.50000000, sending 3.00000000 to " + b + ", 6.50000000 change to " +
       a + ", with min ring size 16, no payment ID. Is this okay?"},
    {"a dummy encrypted id, the outputs to import",
     {with_dummy_id},
     "2 outputs to import. ",
     "Loaded 1 transactions, for 10.00000000, fee 0.50000000, sending 3.00000000 to " + b + ", 6.50000000 change to " +
       a + ", with min ring size 16, dummy encrypted payment ID. 2 outputs to import. Is this okay?"},
    {"change smaller than the payment to that address",
     {record({10 * COIN, 2 * COIN}, {to(A, 11 * COIN)}, to(A, 4 * COIN), 18)},
     "",
     "Loaded 1 transactions, for 12.00000000, fee 1.00000000, sending 7.00000000 to " + a + ", 4.00000000 change to " +
       a + ", with min ring size 18, no payment ID. Is this okay?"},
    {"zero payments count as dummy outputs; rings of two sizes",
     {record({5 * COIN}, {to(B, 2 * COIN), to(D, 0)}, to(B, 0), 16),
      record({COIN}, {to(D, 0)}, to(B, 0), 11)},
     "",
     "Loaded 2 transactions, for 6.00000000, fee 4.00000000, sending 2.00000000 to " + b +
       ", 1 dummy output(s), no change, with min ring size 11, no payment ID. Is this okay?"},
    {"all paid back as change",
     {record({5 * COIN}, {to(A, 4 * COIN)}, to(A, 4 * COIN))},
     "",
     "Loaded 1 transactions, for 5.00000000, fee 1.00000000, with no destinations, 4.00000000 change to " + a +
       ", with min ring size 16, no payment ID. Is this okay?"},
    // No input, no ring: the smallest ring of none is shown as 0.
    {"no transactions",
     {},
     "",
     "Loaded 0 transactions, for 0.00000000, fee 0.00000000, with no destinations, no change, with min ring size "
     "0, no payment ID. Is this okay?"},
    {"a transaction without inputs",
     {record({}, {}, to(A, 0))},
     "",
     "Loaded 1 transactions, for 0.00000000, fee 0.00000000, with no destinations, no change, with min ring size "
     "0, no payment ID. Is this okay?"},
  };
  for (const row& r : rows)
  {
    std::string refusal = "untouched";
    EXPECT_EQ(r.question, summary(r.set, refusal, r.extra)) << r.what;
    EXPECT_EQ("", refusal) << r.what;
  }
}

TEST(loaded_set_summary, sets_refused_before_the_question)
{
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct row
  {
    const char* what;
    std::vector<tools::tx_construction_data> set;
    const char* refusal;
  };
  const row rows[] = {
    {"change to an address nothing pays",
     {record({10 * COIN}, {to(B, 3 * COIN)}, to(A, COIN))},
     "Claimed change does not go to a paid address"},
    {"change above the payment to its address",
     {record({10 * COIN}, {to(B, 3 * COIN), to(A, COIN)}, to(A, 2 * COIN))},
     "Claimed change is larger than payment to the change address"},
    {"change to two addresses",
     {record({10 * COIN}, {to(B, 3 * COIN), to(A, COIN)}, to(A, COIN)),
      record({10 * COIN}, {to(B, 3 * COIN), to(D, COIN)}, to(D, COIN))},
     "Change goes to more than one address"},
    {"paying more than the inputs",
     {record({COIN}, {to(B, 2 * COIN)}, to(B, 0))},
     "Transaction set pays more than its inputs"},
    {"payments that wrap",
     {record({COIN}, {to(B, top), to(D, 2)}, to(B, 0))},
     "Transaction set pays more than its inputs"},
    {"payments to one address that wrap",
     {record({COIN}, {to(B, top), to(B, 2)}, to(B, 0))},
     "Transaction set pays more than its inputs"},
    {"inputs that wrap",
     {record({top, 2}, {to(B, COIN)}, to(B, 0))},
     "Transaction set pays more than its inputs"},
  };
  for (const row& r : rows)
  {
    std::string refusal;
    EXPECT_EQ("", summary(r.set, refusal)) << r.what;
    EXPECT_EQ(r.refusal, refusal) << r.what;
  }
}

TEST(loaded_set_summary, raw_file_names_of_one_and_of_several_transactions)
{
  EXPECT_EQ("signed_pellar_tx_raw", zazorededa::raw_file_names("signed_pellar_tx", 1));
  EXPECT_EQ("signed_pellar_tx_raw_0, signed_pellar_tx_raw_1, signed_pellar_tx_raw_2",
            zazorededa::raw_file_names("signed_pellar_tx", 3));
  EXPECT_EQ("", zazorededa::raw_file_names("signed_pellar_tx", 0));
}

} // namespace
