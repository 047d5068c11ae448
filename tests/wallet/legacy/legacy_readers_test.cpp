// Legacy values, containers, RingCT records, transactions and wallet records, read from
// archives that Boost's own writers made.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "legacy_support.h"
#include "../support/log_support.h"
#include "wallet/legacy/legacy_readers.h"
#include "wallet/legacy/legacy_records_internal.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace legacy_test;
namespace lg = tools::legacy;

namespace
{
template <class T>
T filled(int b)
{
  T t;
  std::memset(&t, b, sizeof(t));
  return t;
}
rct::key rk(int b) { return filled<rct::key>(b); }
rct::key identity()
{
  rct::key k{};
  k.bytes[0] = 1;
  return k;
}
constexpr std::uint64_t ALL_ONES = std::numeric_limits<std::uint64_t>::max();

legacy_archive_error::code_t error_of(const std::string& bytes, archive_kind kind,
                                      const std::function<void(legacy_archive&)>& read)
{
  try
  {
    legacy_archive ar(bytes.data(), bytes.size(), kind);
    read(ar);
  }
  catch (const legacy_archive_error& e)
  {
    return e.code();
  }
  ADD_FAILURE() << "no error";
  return legacy_archive_error::malformed_data;
}
} // namespace

TEST(legacy_values, portable_integer_form)
{
  struct row
  {
    std::string bytes;
    unsigned width;
    bool ok;
    std::uint64_t value;
    legacy_archive_error::code_t error;
  };
  const row rows[] = {
    {std::string(1, '\0'), 8, true, 0, {}},
    {"\x01\x05", 8, true, 5, {}},
    {"\x02\x34\x12", 4, true, 0x1234, {}},
    {"\xff\x01", 8, true, ALL_ONES, {}},
    {"\xff\x01", 4, true, 0xffffffffu, {}},
    {"\xfe\x02\x01", 8, true, 0 - std::uint64_t(0x0102), {}},
    {"\x08\x01\x02\x03\x04\x05\x06\x07\x08", 8, true, 0x0807060504030201ull, {}},
    {"\x05\x01\x02\x03\x04\x05", 4, false, 0, legacy_archive_error::integer_cannot_be_represented},
    {"\x03\x01\x02\x03", 2, false, 0, legacy_archive_error::integer_cannot_be_represented},
    {"\x09\x01\x02\x03\x04\x05\x06\x07\x08\x09", 8, false, 0, legacy_archive_error::integer_cannot_be_represented},
    {"", 8, false, 0, legacy_archive_error::input_stream_error},
    {"\x02\x01", 8, false, 0, legacy_archive_error::input_stream_error},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.bytes.size());
    const std::string bytes = header(archive_kind::portable) + r.bytes;
    if (r.ok)
    {
      legacy_archive ar(bytes.data(), bytes.size(), archive_kind::portable);
      EXPECT_EQ(ar.read_unsigned(r.width), r.value);
      EXPECT_EQ(ar.remaining(), 0u);
    }
    else
      EXPECT_EQ(error_of(bytes, archive_kind::portable, [&](legacy_archive& ar) { ar.read_unsigned(r.width); }), r.error);
  }
}

TEST(legacy_values, headers_are_checked)
{
  for (archive_kind kind : KINDS)
  {
    std::string h = header(kind);
    std::string bad_signature = h;
    bad_signature[kind == archive_kind::native ? 8 : 2] = 'S';
    EXPECT_EQ(error_of(bad_signature, kind, [](legacy_archive&) {}), legacy_archive_error::invalid_signature);
    std::string newer = h;
    newer[kind == archive_kind::native ? 30 : 25] = 19;
    EXPECT_EQ(error_of(newer, kind, [](legacy_archive&) {}), legacy_archive_error::unsupported_version);
    for (std::size_t n = 0; n < h.size(); ++n)
      EXPECT_NE(error_of(h.substr(0, n), kind, [](legacy_archive&) {}), legacy_archive_error::malformed_data);
  }
  std::string long_size = header(archive_kind::native);
  long_size[33] = 4; // size of long
  EXPECT_EQ(error_of(long_size, archive_kind::native, [](legacy_archive&) {}),
            legacy_archive_error::incompatible_native_format);
}

TEST(legacy_values, fixed_values_take_exactly_their_size)
{
  for (archive_kind kind : KINDS)
  {
    for (std::uint64_t count : {33u, 31u, 0u})
    {
      const std::string bytes = header(kind) + class_record(kind) + u64(kind, count) + std::string(40, '\x07');
      EXPECT_EQ(error_of(bytes, kind, [](legacy_archive& ar) {
                  crypto::hash h;
                  lg::read_hash(ar, h);
                }),
                count > 32 ? legacy_archive_error::array_size_too_short : legacy_archive_error::malformed_data);
    }
    const std::string good = header(kind) + class_record(kind) + u64(kind, 32) + std::string(32, '\x07');
    legacy_archive ar(good.data(), good.size(), kind);
    crypto::hash h;
    lg::read_hash(ar, h);
    EXPECT_TRUE(h == filled<crypto::hash>(7));
  }
}

TEST(legacy_values, subaddress_index_is_eight_native_bytes)
{
  const std::string bytes = header(archive_kind::native) + class_record(archive_kind::native) + le(3, 4) + le(9, 4);
  legacy_archive ar(bytes.data(), bytes.size(), archive_kind::native);
  zazorededa::subaddress_index index{0, 0};
  lg::read_subaddress_index(ar, index);
  EXPECT_EQ(index.major, 3u);
  EXPECT_EQ(index.minor, 9u);
  EXPECT_EQ(ar.remaining(), 0u);
}

TEST(legacy_values, strings_and_counts_are_bounded_by_the_bytes_left)
{
  for (archive_kind kind : KINDS)
  {
    const std::string huge = header(kind) + u64(kind, std::uint64_t(1) << 40) + std::string(100, 'x');
    EXPECT_EQ(error_of(huge, kind, [](legacy_archive& ar) { ar.read_string(); }), legacy_archive_error::input_stream_error);
    EXPECT_EQ(error_of(huge, kind, [](legacy_archive& ar) { ar.read_collection_count(); }),
              legacy_archive_error::input_stream_error);
  }
}

TEST(legacy_rct, signature_versions_and_types)
{
  for (archive_kind kind : KINDS)
  {
    const auto t2 = read_fixture<rct::rctSig>("rct_sig_type2_v0", kind, lg::read_rct_sig);
    EXPECT_EQ(t2.type, 2);
    ASSERT_EQ(t2.pseudoOuts.size(), 1u);
    EXPECT_EQ(t2.pseudoOuts[0], rk(0x81));
    ASSERT_EQ(t2.p.rangeSigs.size(), 1u);
    EXPECT_EQ(t2.p.rangeSigs[0].asig.challenge, rk(0x82));
    EXPECT_EQ(t2.p.rangeSigs[0].Ci[63], rk(0x83));
    ASSERT_EQ(t2.p.MGs.size(), 1u);
    EXPECT_EQ(t2.p.MGs[0].cc, rk(0x86));
    EXPECT_TRUE(t2.p.CLSAGs.empty());
    EXPECT_TRUE(t2.p.bulletproofs.empty());
    EXPECT_TRUE(t2.p.bulletproofs_plus.empty());
    EXPECT_TRUE(t2.p.pseudoOuts.empty());
    ASSERT_EQ(t2.outPk.size(), 2u);
    for (const auto& pk : t2.outPk)
      EXPECT_EQ(pk.dest, identity());
    EXPECT_EQ(t2.outPk[1].mask, rk(0x34));
    EXPECT_EQ(t2.txnFee, 12345u);
    EXPECT_EQ(t2.ecdhInfo.at(0).amount, rk(0x32));

    const auto t5 = read_fixture<rct::rctSig>("rct_sig_type5_v1", kind, lg::read_rct_sig);
    ASSERT_EQ(t5.p.bulletproofs.size(), 1u);
    EXPECT_EQ(t5.p.bulletproofs[0].L.at(0), rk(0x92));
    EXPECT_TRUE(t5.p.bulletproofs_plus.empty());
    ASSERT_EQ(t5.p.CLSAGs.size(), 1u);
    EXPECT_EQ(t5.p.pseudoOuts.at(0), rk(0x95));

    const auto t6 = read_fixture<rct::rctSig>("rct_sig_type6_v2", kind, lg::read_rct_sig);
    ASSERT_EQ(t6.p.bulletproofs_plus.size(), 1u);
    EXPECT_EQ(t6.p.bulletproofs_plus[0].R.at(0), rk(0xA3));
    EXPECT_EQ(t6.p.pseudoOuts.at(0), rk(0xA4));

    const auto ranges = read_fixture<rct::rctSigPrunable>("rct_prunable_ranges", kind, lg::read_rct_sig_prunable);
    EXPECT_EQ(ranges.rangeSigs.size(), 1u);
    EXPECT_EQ(ranges.MGs.size(), 1u);
    EXPECT_TRUE(ranges.bulletproofs.empty());
    EXPECT_TRUE(ranges.pseudoOuts.empty());

    try
    {
      read_fixture<rct::rctSig>("rct_sig_type7", kind, lg::read_rct_sig);
      ADD_FAILURE() << "type 7 read";
    }
    catch (const std::exception& e)
    {
      EXPECT_STREQ(e.what(), "Unsupported rct type");
    }
    EXPECT_THROW(read_fixture<rct::rctSig>("rct_sig_uneven_rounds", kind, lg::read_rct_sig), legacy_archive_error);
  }
}

TEST(legacy_rct, multisig_output_lists)
{
  for (archive_kind kind : KINDS)
  {
    const auto v0 = read_fixture<rct::multisig_out>("multisig_out_v0", kind, lg::read_multisig_out);
    EXPECT_EQ(v0.challenges.size(), 2u);
    EXPECT_TRUE(v0.mu_values.empty());
    const auto v1 = read_fixture<rct::multisig_out>("multisig_out_v1", kind, lg::read_multisig_out);
    EXPECT_EQ(v1.mu_values.at(0), rk(0xB3));
    const auto no_mu = read_fixture<rct::multisig_out>("multisig_out_v1_no_mu", kind, lg::read_multisig_out);
    EXPECT_EQ(no_mu.challenges, (rct::keyV{rk(0xB1), rk(0xB2)}));
    EXPECT_TRUE(no_mu.mu_values.empty());
    EXPECT_THROW(read_fixture<rct::multisig_out>("multisig_out_uneven", kind, lg::read_multisig_out), legacy_archive_error);
  }
}

namespace
{
bool same_prefix(const zazorededa::transaction_prefix& a, const zazorededa::transaction_prefix& b)
{
  zazorededa::transaction x, y;
  static_cast<zazorededa::transaction_prefix&>(x) = a;
  static_cast<zazorededa::transaction_prefix&>(y) = b;
  zazorededa::blobdata bx, by;
  return zazorededa::tx_to_blob(x, bx) && zazorededa::tx_to_blob(y, by) && bx == by;
}
} // namespace

TEST(legacy_transactions, every_kind_in_both_archives)
{
  zazorededa::transaction seen[2];
  int i = 0;
  for (archive_kind kind : KINDS)
  {
    auto& tx = seen[i++];
    tx = read_fixture<zazorededa::transaction>("tx_kinds", kind, lg::read_transaction);
    EXPECT_EQ(tx.version, 3u);
    EXPECT_EQ(tx.unlock_time, 77u);
    EXPECT_EQ(tx.staking_fee, 500u);
    ASSERT_EQ(tx.vin.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k)
      EXPECT_EQ(tx.vin[k].index(), k);
    EXPECT_EQ(std::get<zazorededa::txin_gen>(tx.vin[0]).height, 42u);
    EXPECT_EQ(std::get<zazorededa::txin_to_scripthash>(tx.vin[2]).script.script, std::vector<std::uint8_t>{9});
    EXPECT_EQ(std::get<zazorededa::txin_to_key>(tx.vin[3]).key_offsets, (std::vector<std::uint64_t>{100, 5, 300000}));
    const auto& stake_in = std::get<zazorededa::txin_from_stake>(tx.vin[4]);
    EXPECT_EQ(stake_in.output_index, 1u);
    EXPECT_EQ(std::memcmp(&stake_in.authorization, std::string(64, '\x16').data(), 64), 0);
    ASSERT_EQ(tx.vout.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k)
      EXPECT_EQ(tx.vout[k].target.index(), k);
    const auto& stake_out = std::get<zazorededa::txout_to_stake>(tx.vout[4].target);
    EXPECT_EQ(stake_out.principal, 1000000u);
    EXPECT_EQ(stake_out.term_days, 365u);
    EXPECT_EQ(stake_out.view_tag.data, '\x26');
    EXPECT_EQ(tx.extra, (std::vector<std::uint8_t>{1, 0xAA, 0xBB}));
    EXPECT_EQ(tx.rct_signatures.type, 5);
    EXPECT_EQ(tx.rct_signatures.p.CLSAGs.at(0).D, rk(0x44));
    EXPECT_EQ(tx.rct_signatures.p.pseudoOuts.at(0), rk(0x57));

    const auto prefix = read_fixture<zazorededa::transaction_prefix>("tx_prefix", kind, lg::read_transaction_prefix);
    EXPECT_TRUE(same_prefix(prefix, tx));
  }
  EXPECT_TRUE(same_prefix(seen[0], seen[1]));
  EXPECT_EQ(seen[0].rct_signatures.p.bulletproofs.at(0).R, seen[1].rct_signatures.p.bulletproofs.at(0).R);
}

TEST(legacy_transactions, versions)
{
  for (archive_kind kind : KINDS)
  {
    const auto v1 = read_fixture<zazorededa::transaction>("tx_v1", kind, lg::read_transaction);
    ASSERT_EQ(v1.signatures.size(), 2u);
    EXPECT_EQ(v1.signatures[0].size(), 2u);
    EXPECT_EQ(v1.signatures[1].size(), 1u);
    EXPECT_EQ(v1.rct_signatures.type, 0);
    const auto p1 = read_fixture<zazorededa::transaction_prefix>("tx_prefix_v1", kind, lg::read_transaction_prefix);
    EXPECT_EQ(p1.version, 1u);
    for (std::uint64_t version : {0, 2, 4})
    {
      const auto t = read_fixture<zazorededa::transaction>("tx_v" + std::to_string(version) + "_null_rct", kind,
                                                          lg::read_transaction);
      EXPECT_EQ(t.version, version);
      EXPECT_EQ(t.staking_fee, 0u);
      EXPECT_EQ(t.rct_signatures.type, 0);
      EXPECT_TRUE(t.signatures.empty());
    }
  }
}

TEST(legacy_transactions, kind_index_past_the_kinds_is_refused)
{
  for (archive_kind kind : KINDS)
  {
    const auto i32 = [&](std::int32_t v) { return kind == archive_kind::native ? le(static_cast<std::uint32_t>(v), 4) : u64(kind, v); };
    const std::string item_version = kind == archive_kind::native ? le(0, 4) : u64(kind, 0);
    for (std::int32_t which : {5, 6, 100})
    {
      // A prefix of version 2 with no inputs and one output whose target names kind `which`.
      const std::string bytes = header(kind) + class_record(kind) + u64(kind, 2) + u64(kind, 0) + class_record(kind) +
                                u64(kind, 0) + item_version + class_record(kind) + u64(kind, 1) + item_version +
                                class_record(kind) + u64(kind, 9) + class_record(kind) + i32(which);
      EXPECT_EQ(error_of(bytes, kind, [](legacy_archive& ar) {
                  zazorededa::transaction_prefix p;
                  lg::read_transaction_prefix(ar, p);
                }),
                legacy_archive_error::unsupported_version);
    }
  }
}

TEST(legacy_records, owned_output_versions)
{
  for (archive_kind kind : KINDS)
  {
    const auto v0 = read_fixture<tools::transfer_details>("transfer_v0", kind, lg::read_transfer);
    EXPECT_EQ(v0.m_mask, identity());
    EXPECT_EQ(v0.m_amount, 0u);
    EXPECT_TRUE(v0.m_rct);
    EXPECT_TRUE(v0.m_key_image_known);
    EXPECT_EQ(v0.m_pk_index, 0u);
    EXPECT_FALSE(v0.m_frozen);
    EXPECT_TRUE(v0.m_spent);
    EXPECT_EQ(v0.m_block_height, 1000u);

    const auto v2 = read_fixture<tools::transfer_details>("transfer_v2", kind, lg::read_transfer);
    EXPECT_EQ(v2.m_amount, 4242u);
    EXPECT_FALSE(v2.m_rct); // its output carries 1234
    EXPECT_EQ(v2.m_spent_height, 1010u);
    ASSERT_EQ(v2.m_tx.output_count(), 1u);
    EXPECT_EQ(v2.m_tx.outputs()[0].amount, 1234u);
    // The id of the stored transaction, worked out from the prefix and its null RingCT part.
    zazorededa::transaction whole;
    static_cast<zazorededa::transaction_prefix&>(whole) = v2.m_tx;
    crypto::hash id;
    ASSERT_TRUE(zazorededa::get_transaction_hash(whole, id));
    EXPECT_TRUE(v2.m_txid == id);

    const auto v5 = read_fixture<tools::transfer_details>("transfer_v5", kind, lg::read_transfer);
    EXPECT_TRUE(v5.m_key_image_known);
    EXPECT_FALSE(v5.m_frozen);
    EXPECT_TRUE(v5.m_rct);
    EXPECT_EQ(v5.m_pk_index, 0u);

    const auto v11 = read_fixture<tools::transfer_details>("transfer_v11", kind, lg::read_transfer);
    ASSERT_EQ(v11.m_uses.size(), 1u);
    EXPECT_EQ(v11.m_uses[0].first, 1005u);
    EXPECT_FALSE(v11.m_frozen);
    EXPECT_EQ(v11.m_subaddr_index.minor, 2u);
    EXPECT_FALSE(v11.m_key_image_known);

    const auto v12 = read_fixture<tools::transfer_details>("transfer_v12", kind, lg::read_transfer);
    EXPECT_TRUE(v12.m_frozen);
    EXPECT_EQ(v12.m_multisig_k.at(0), rk(0xC4));

    EXPECT_THROW(read_fixture<tools::transfer_details>("transfer_v0_bad_index", kind, lg::read_transfer),
                 legacy_archive_error);
  }
}

TEST(legacy_records, outgoing_transfers)
{
  for (archive_kind kind : KINDS)
  {
    EXPECT_EQ(read_fixture<tools::unconfirmed_transfer_details>("unconfirmed_v4_change5", kind, lg::read_unconfirmed_transfer)
                .m_amount_out,
              105u);
    const auto all_ones =
      read_fixture<tools::unconfirmed_transfer_details>("unconfirmed_v4_all_ones", kind, lg::read_unconfirmed_transfer);
    EXPECT_EQ(all_ones.m_amount_out, 100u);
    EXPECT_EQ(all_ones.m_subaddr_account, 0u);
    const auto v6 = read_fixture<tools::unconfirmed_transfer_details>("unconfirmed_v6", kind, lg::read_unconfirmed_transfer);
    EXPECT_EQ(v6.m_amount_out, 100u);
    EXPECT_EQ(v6.m_dests.at(0).address_text, "address text");
    EXPECT_TRUE(v6.m_dests.at(0).is_subaddress);
    const auto v0 = read_fixture<tools::unconfirmed_transfer_details>("unconfirmed_v0", kind, lg::read_unconfirmed_transfer);
    EXPECT_EQ(v0.m_amount_out, 0u);
    EXPECT_EQ(v0.m_timestamp, 0u);
    EXPECT_EQ(v0.m_subaddr_account, 0u);
    EXPECT_EQ(v0.m_change, 5u);

    const auto c2a = read_fixture<tools::confirmed_transfer_details>("confirmed_v2_adds_change", kind, lg::read_confirmed_transfer);
    EXPECT_EQ(c2a.m_amount_out, 95u);
    EXPECT_EQ(c2a.m_unlock_time, 0u);
    const auto c2b = read_fixture<tools::confirmed_transfer_details>("confirmed_v2_keeps", kind, lg::read_confirmed_transfer);
    EXPECT_EQ(c2b.m_amount_out, 96u);
    EXPECT_EQ(c2b.m_unlock_time, 0u);
    tools::confirmed_transfer_details c3;
    {
      const std::string bytes = fixture("confirmed_v3", kind);
      legacy_archive ar(bytes.data(), bytes.size(), kind);
      lg::read_confirmed_transfer(ar, c3);
    }
    EXPECT_EQ(c3.m_amount_out, 90u);
    EXPECT_EQ(c3.m_subaddr_account, std::numeric_limits<std::uint32_t>::max());
    const auto c4 = read_fixture<tools::confirmed_transfer_details>("confirmed_v4", kind, lg::read_confirmed_transfer);
    EXPECT_EQ(c4.m_subaddr_account, 0u);
    EXPECT_EQ(c4.m_unlock_time, 33u);
  }
}

TEST(legacy_records, payments_and_address_book)
{
  for (archive_kind kind : KINDS)
  {
    const auto p0 = read_fixture<tools::payment_details>("payment_v0", kind, lg::read_payment);
    EXPECT_EQ(p0.m_amount, 300u);
    EXPECT_EQ(p0.m_timestamp, 0u);
    EXPECT_EQ(p0.m_fee, 0u);
    EXPECT_EQ(p0.m_subaddr_index.minor, 0u);
    EXPECT_FALSE(p0.m_coinbase);

    log_test::capture log("wallet.vivero2:WARNING");
    const auto rows = read_fixture<std::vector<tools::address_book_row>>(
      "address_book_v17", kind, [](legacy_archive& ar, std::vector<tools::address_book_row>& v) {
        const auto reader = lg::read_address_book_row;
        v.clear();
        std::uint32_t ignored;
        ASSERT_TRUE(ar.begin_object("vector<address_book_row>", ignored));
        std::uint64_t n = ar.read_collection_count();
        ar.read_item_version_of_records();
        while (n--)
        {
          v.emplace_back();
          reader(ar, v.back());
        }
      });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].m_has_payment_id);
    EXPECT_TRUE(rows[0].m_payment_id == crypto::hash8{});
    EXPECT_TRUE(rows[1].m_has_payment_id);
    EXPECT_EQ(rows[1].m_payment_id.data[0], '\x12');
    EXPECT_EQ(rows[1].m_payment_id.data[7], '\x34');
    EXPECT_TRUE(rows[1].m_is_subaddress);
    // Version 18 without a payment id: the row ends with its flag.
    const auto rows18 = read_fixture<std::vector<tools::address_book_row>>(
      "address_book_v18", kind, [](legacy_archive& ar, std::vector<tools::address_book_row>& v) {
        std::uint32_t ignored;
        ASSERT_TRUE(ar.begin_object("vector<address_book_row>", ignored));
        std::uint64_t n = ar.read_collection_count();
        ar.read_item_version_of_records();
        while (n--)
        {
          v.emplace_back();
          lg::read_address_book_row(ar, v.back());
        }
        EXPECT_EQ(ar.remaining(), 0u);
      });
    ASSERT_EQ(rows18.size(), 1u);
    EXPECT_FALSE(rows18[0].m_has_payment_id);
    EXPECT_EQ(rows18[0].m_description, "no id");
    std::size_t warnings = 0;
    for (const auto& line : log.lines())
      warnings += line.find("Long payment ID ignored on address book load") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
  }
}
