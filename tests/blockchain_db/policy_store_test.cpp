// The staking policy tables on real LMDB stores: byte layouts read back by python3-lmdb
// from the documented tables, rows shown by mdb_dump, every refusal of the decoders and of
// the per-block update, the undo journal and the rollback of the top block.
#include <gtest/gtest.h>

#include <lmdb.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "store_test_support.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "manual_chain_clock.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/staking_rules.h"

using namespace zazorededa;
using namespace zazorededa::tvrl_policy;

namespace {

using store_test::run;
using store_test::temp_dir;
using id32 = std::array<std::uint8_t, 32>;

const char* const policy_tables[] = {"tvrl_policy_states_v1", "tvrl_policy_locks_v1", "tvrl_policy_undo_v1"};

std::string dump_policy(const std::string& folder)
{
  std::string out;
  for (const char* t : policy_tables)
    out += run("mdb_dump -s " + std::string(t) + " " + folder + " 2>&1");
  return out;
}

std::string python_read(const std::string& folder, const std::string& body)
{
  const std::string script = "/tmp/tavrel-policy-read-" + std::to_string(::getpid()) + ".py";
  FILE* f = std::fopen(script.c_str(), "w");
  std::fputs("import sys, lmdb, struct\nenv = lmdb.open(sys.argv[1], max_dbs=64, readonly=True, lock=False)\n", f);
  std::fputs(body.c_str(), f);
  std::fclose(f);
  const std::string out = run(std::string(TAVREL_PYTHON) + " " + script + " " + folder + " 2>&1");
  std::remove(script.c_str());
  return out;
}

id32 id_of(std::uint8_t fill)
{
  id32 id;
  id.fill(fill);
  return id;
}

crypto::public_key owner_key(std::uint8_t n)
{
  // Any byte pattern: the lock encoding does not judge the owner.
  crypto::public_key k;
  std::memset(&k, n, sizeof(k));
  return k;
}

stored_lock make_lock(std::uint64_t principal, std::uint32_t term, std::uint64_t start, std::uint64_t height)
{
  stored_lock l;
  l.principal = principal;
  l.term_days = term;
  l.start_time = start;
  l.height = height;
  EXPECT_TRUE(tvrl_staking::stake_reward(principal, term, l.reward));
  EXPECT_TRUE(tvrl_staking::stake_unlock_time(start, term, l.unlock_time));
  l.owner = owner_key(0x42);
  return l;
}

tvrl_staking::stake_outpoint key_of(std::uint8_t tx, std::uint64_t index)
{
  crypto::hash h;
  std::memset(h.data, tx, 32);
  return tvrl_staking::outpoint(h, index);
}

std::string refusal_text(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "(no error)";
}

struct policy_fixture
{
  temp_dir dir;
  std::unique_ptr<DeradizeraRADI> db;
  policy_fixture()
  {
    db.reset(new DeradizeraRADI(true));
    db->open(dir.path, STORE_OPEN_FAST);
  }
  const policy_store& store() const { return db->tvrl_policy_store(); }
  // Runs f in one write transaction, committed when f returns normally.
  void write(const std::function<void(MDB_txn*)>& f)
  {
    db_wtxn_guard guard(db.get());
    f(db->policy_write_txn());
  }
  void close()
  {
    db->close();
    db.reset();
  }
};

snapshot snap(std::uint8_t id, std::uint8_t prev, counters c)
{
  snapshot s;
  s.block_id = id_of(id);
  s.prev_id = id_of(prev);
  s.counters = c;
  return s;
}

TEST(policy_store, rows_follow_the_byte_tables_in_big_endian)
{
  policy_fixture f;
  const counters c0{1000, 0, 0, 0};
  const counters c1{0x0001020304050607ull, 5, 6, 7};
  const stored_lock lock = make_lock(10000, 30, 1000, 2);
  f.write([&](MDB_txn* txn) {
    f.store().put(txn, 1, snap(0x11, 0x10, c0));
    policy_store::update u(f.store(), txn, 2, id_of(0x22), id_of(0x11), c0, policy_store::update::caller_transaction);
    u.remember(key_of(0xaa, 1));
    u.put_lock(key_of(0xaa, 1), lock);
    u.current() = c1;
    u.complete();
    // Heights whose little-endian order would differ from the numeric one.
    for (std::uint64_t h : {255ull, 256ull, 65536ull, 0x0100000000000000ull})
      f.store().put(txn, h, snap(0x33, 0x33, c0));
  });
  f.close();

  const std::string out = python_read(f.dir.path, R"(
states = env.open_db(b'tvrl_policy_states_v1')
locks = env.open_db(b'tvrl_policy_locks_v1')
undo = env.open_db(b'tvrl_policy_undo_v1')
with env.begin() as t:
    heights = []
    for k, v in t.cursor(db=states):
        assert len(k) == 8 and len(v) == 97, (len(k), len(v))
        h = struct.unpack('>Q', k)[0]
        heights.append(h)
        if h == 2:
            ver, = struct.unpack('>B', v[:1])
            om, si, sr, sf = struct.unpack('>4Q', v[65:97])
            print('state', h, ver, v[1:33].hex()[:4], v[33:65].hex()[:4], om, si, sr, sf)
    print('order', heights == sorted(heights), heights)
    for k, v in t.cursor(db=locks):
        assert len(k) == 40 and len(v) == 82
        idx = struct.unpack('>Q', k[32:40])[0]
        ver, = struct.unpack('>B', v[:1])
        p, r, h, s, u, term = struct.unpack('>6Q', v[1:49])
        print('lock', k[:2].hex(), idx, ver, p, r, h, s, u, term, v[49:81].hex()[:4], v[81])
    for k, v in t.cursor(db=undo):
        h = struct.unpack('>Q', k[:8])[0]
        print('undo', len(k), h, k[8:10].hex(), struct.unpack('>Q', k[40:48])[0], v.hex())
)");
  EXPECT_NE(out.find("state 2 1 2222 1111 283686952306183 5 6 7"), std::string::npos) << out;
  EXPECT_NE(out.find("order True [1, 2, 255, 256, 65536, 72057594037927936]"), std::string::npos) << out;
  EXPECT_NE(out.find("lock aaaa 1 1 10000 100 2 1000 2593000 30 4242 0"), std::string::npos) << out;
  EXPECT_NE(out.find("undo 48 2 aaaa 1 00"), std::string::npos) << out;

  // mdb_dump shows one row per table entry: the 8-byte key and the 97-byte value of height 1.
  const std::string states = run("mdb_dump -p -s tvrl_policy_states_v1 " + f.dir.path);
  EXPECT_NE(states.find(" \\00\\00\\00\\00\\00\\00\\00\\01\n"), std::string::npos) << states;
  const std::string locks = run("mdb_dump -s tvrl_policy_locks_v1 " + f.dir.path);
  EXPECT_NE(locks.find(" aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa0000000000000001\n"),
            std::string::npos)
      << locks;
  EXPECT_NE(locks.find(" 01000000000000271000000000000000640000000000000002"), std::string::npos) << locks;
}

TEST(policy_store, decoders_refuse_each_malformed_row)
{
  const stored_lock good = make_lock(10000, 30, 1000, 2);
  const auto good_bytes = encode(good);
  ASSERT_EQ(good_bytes.size(), 82u);
  EXPECT_NO_THROW(decode_lock(MDB_val{good_bytes.size(), const_cast<std::uint8_t*>(good_bytes.data())}));

  struct lock_case
  {
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    const char* error;
  };
  const lock_case lock_cases[] = {
      {[](auto& v) { v[81] = 2; }, "Invalid settlement flag"},
      {[](auto& v) { v[47] = 400 >> 8; v[48] = 400 & 0xff; }, "Invalid staking term"},
      {[](auto& v) { v[48] = 60; }, "Invalid stored staking lock"},
      {[](auto& v) { v[16] += 1; }, "Invalid stored staking lock"},
      {[](auto& v) { v[40] -= 1; }, "Invalid stored staking lock"},
      {[](auto& v) { v.pop_back(); }, "Invalid staking lock size"},
      {[](auto& v) { v.push_back(0); }, "Invalid staking lock size"},
      {[](auto& v) { v[0] = 2; }, "Unsupported staking lock version"},
  };
  for (const auto& c : lock_cases)
  {
    auto v = good_bytes;
    c.spoil(v);
    EXPECT_EQ(refusal_text([&] { decode_lock(MDB_val{v.size(), v.data()}); }), c.error);
  }
  // A settled lock of any height decodes; the encoder judges only term, reward and unlock.
  auto settled = good_bytes;
  settled[81] = 1;
  EXPECT_TRUE(decode_lock(MDB_val{settled.size(), settled.data()}).settled);
  stored_lock wrong = good;
  wrong.reward += 1;
  EXPECT_EQ(refusal_text([&] { encode(wrong); }), "Invalid stored staking lock");

  const auto good_snap = encode_snapshot(snap(1, 0, counters{5, 10, 20, 30}));
  EXPECT_EQ(decode_snapshot(MDB_val{good_snap.size(), const_cast<std::uint8_t*>(good_snap.data())}).counters.safety_issued,
            30u);
  struct snap_case
  {
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    const char* error;
  };
  const snap_case snap_cases[] = {
      {[](auto& v) { v.pop_back(); }, "Invalid emission snapshot size"},
      {[](auto& v) { v[0] = 2; }, "Unsupported emission snapshot version"},
  };
  for (const auto& c : snap_cases)
  {
    auto v = good_snap;
    c.spoil(v);
    EXPECT_EQ(refusal_text([&] { decode_snapshot(MDB_val{v.size(), v.data()}); }), c.error);
  }
  // staking_reserved one over what the budget leaves.
  const std::uint64_t issued = 7;
  auto over = encode_snapshot(snap(1, 0, counters{0, issued, tvrl_staking::STAKING_BUDGET - issued, 0}));
  EXPECT_NO_THROW(decode_snapshot(MDB_val{over.size(), over.data()}));
  over = encode_snapshot(snap(1, 0, counters{0, issued, tvrl_staking::STAKING_BUDGET - issued + 1, 0}));
  EXPECT_EQ(refusal_text([&] { decode_snapshot(MDB_val{over.size(), over.data()}); }), "Invalid stored emission counters");
  auto mined = encode_snapshot(snap(1, 0, counters{config::MINED_EMISSION_CAP + 1, 0, 0, 0}));
  EXPECT_EQ(refusal_text([&] { decode_snapshot(MDB_val{mined.size(), mined.data()}); }), "Invalid stored emission counters");

  // A malformed stored row fails the store's reads rather than being skipped.
  policy_fixture f;
  f.write([&](MDB_txn* txn) {
    auto k = key_of(1, 0);
    auto v = good_bytes;
    v[81] = 2;
    MDB_val mk{k.size(), k.data()}, mv{v.size(), v.data()};
    ASSERT_EQ(0, mdb_put(txn, f.store().m_locks, &mk, &mv, 0));
  });
  stored_lock out;
  EXPECT_EQ(refusal_text([&] { f.db->get_tvrl_stake_lock(key_of(1, 0), out); }), "Invalid settlement flag");
  EXPECT_FALSE(f.db->get_tvrl_stake_lock(key_of(1, 1), out));
  EXPECT_EQ(refusal_text([&] { f.write([&](MDB_txn* txn) { f.store().put(txn, 3, snap(1, 0, counters{config::MINED_EMISSION_CAP + 1, 0, 0, 0})); }); }),
            "Invalid emission counters");
}

TEST(policy_store, update_construction_checks_the_parent_row)
{
  policy_fixture f;
  const counters legacy{4000, 0, 0, 0};
  f.write([&](MDB_txn* txn) { f.store().put(txn, 4, snap(0x44, 0x43, legacy)); });
  const std::string before = dump_policy(f.dir.path);
  using u = policy_store::update;
  auto build = [&](std::uint64_t h, std::uint8_t id, std::uint8_t prev, counters c, u::transaction_mode m) {
    return refusal_text([&] {
      f.write([&](MDB_txn* txn) { u up(f.store(), txn, h, id_of(id), id_of(prev), c, m); });
    });
  };
  for (auto mode : {u::caller_transaction, u::child_transaction})
  {
    // Even a row equal to the one it would write.
    EXPECT_EQ(build(4, 0x44, 0x43, legacy, mode), "Duplicate policy block height");
    EXPECT_EQ(build(5, 0x55, 0x44, counters{4001, 0, 0, 0}, mode), "Policy parent state mismatch");
    EXPECT_EQ(build(5, 0x55, 0x45, legacy, mode), "Policy parent state mismatch");
    EXPECT_EQ(build(5, 0x55, 0x44, counters{4000, 0, 1, 0}, mode), "Policy parent state mismatch");
    EXPECT_EQ(build(5, 0x55, 0x44, legacy, mode), "(no error)");
    EXPECT_EQ(build(8, 0x88, 0x77, counters{4000, 0, 0, 1}, mode), "Cannot seed non-legacy policy counters");
    EXPECT_EQ(build(8, 0x88, 0x77, counters{4000, 1, 0, 0}, mode), "Cannot seed non-legacy policy counters");
    EXPECT_EQ(build(8, 0x88, 0x77, counters{9999, 0, 0, 0}, mode), "(no error)");
    EXPECT_EQ(build(0, 0x01, 0x00, counters{0, 0, 0, 0}, mode), "(no error)");
    EXPECT_EQ(build(8, 0x88, 0x77, counters{config::MINED_EMISSION_CAP + 1, 0, 0, 0}, mode), "Invalid initial policy counters");
  }
  EXPECT_EQ(refusal_text([&] { u up(f.store(), nullptr, 5, id_of(1), id_of(2), legacy, u::caller_transaction); }),
            "Missing outer chain transaction");
  // Nothing was completed, so nothing changed.
  EXPECT_EQ(before, dump_policy(f.dir.path));
}

TEST(policy_store, child_updates_merge_on_completion_and_vanish_otherwise)
{
  policy_fixture f;
  using u = policy_store::update;
  const std::string empty = dump_policy(f.dir.path);
  f.write([&](MDB_txn* txn) {
    u up(f.store(), txn, 0, id_of(1), id_of(0), counters{}, u::child_transaction);
    up.remember(key_of(9, 0));
    up.put_lock(key_of(9, 0), make_lock(500, 180, 10, 0));
  });
  EXPECT_EQ(empty, dump_policy(f.dir.path));
  f.write([&](MDB_txn* txn) {
    u up(f.store(), txn, 0, id_of(1), id_of(0), counters{}, u::child_transaction);
    up.remember(key_of(9, 0));
    up.put_lock(key_of(9, 0), make_lock(500, 180, 10, 0));
    up.current().staking_reserved = 25;
    up.complete();
    EXPECT_EQ(refusal_text([&] { up.require_live(); }), "Cannot use completed or rejected TVRL policy block");
    EXPECT_EQ(refusal_text([&] { up.put_lock(key_of(9, 1), make_lock(500, 180, 10, 0)); }),
              "Cannot use completed or rejected TVRL policy block");
  });
  stored_lock l;
  ASSERT_TRUE(f.db->get_tvrl_stake_lock(key_of(9, 0), l));
  EXPECT_EQ(l.reward, 25u);
  const std::string rows = run("mdb_dump -s tvrl_policy_states_v1 " + f.dir.path);
  EXPECT_NE(rows.find("0000000000000019"), std::string::npos) << rows;
}

TEST(policy_store, journal_and_rollback_restore_the_locks_before_the_block)
{
  policy_fixture f;
  using u = policy_store::update;
  const stored_lock a = make_lock(10000, 30, 1000, 1);
  const stored_lock b = make_lock(20000, 365, 1000, 1);
  // Block 1 creates a and b.
  f.write([&](MDB_txn* txn) {
    u up(f.store(), txn, 1, id_of(1), id_of(0), counters{100, 0, 0, 0}, u::caller_transaction);
    for (const auto& [key, lock] : {std::make_pair(key_of(0xa, 0), a), std::make_pair(key_of(0xb, 0), b)})
    {
      up.remember(key);
      up.put_lock(key, lock);
      up.current().staking_reserved += lock.reward;
    }
    up.complete();
  });
  const std::string after_one = dump_policy(f.dir.path);

  // Block 2: settles a, settles b twice over (the first journal entry wins), creates c,
  // and creates then settles d in the same block.
  f.write([&](MDB_txn* txn) {
    u up(f.store(), txn, 2, id_of(2), id_of(1), counters{100, 0, a.reward + b.reward, 0}, u::caller_transaction);
    stored_lock s = a;
    s.settled = true;
    up.remember(key_of(0xa, 0));
    up.put_lock(key_of(0xa, 0), s);
    stored_lock t = b;
    t.start_time = 5;
    t.unlock_time = 5 + 365 * 86400;
    up.remember(key_of(0xb, 0));
    up.put_lock(key_of(0xb, 0), t);
    t.settled = true;
    up.remember(key_of(0xb, 0));
    up.put_lock(key_of(0xb, 0), t);
    up.remember(key_of(0xc, 3));
    up.put_lock(key_of(0xc, 3), make_lock(304, 10, 7, 2));
    stored_lock d = make_lock(100, 30, 9, 2);
    up.remember(key_of(0xd, 0));
    up.put_lock(key_of(0xd, 0), d);
    d.settled = true;
    up.remember(key_of(0xd, 0));
    up.put_lock(key_of(0xd, 0), d);
    up.complete();
  });
  const std::string undo = run("mdb_dump -s tvrl_policy_undo_v1 " + f.dir.path);
  // Four entries of height 2: a and b with their old values, c and d as new.
  const std::string py = python_read(f.dir.path, R"(
undo = env.open_db(b'tvrl_policy_undo_v1')
with env.begin() as t:
    for k, v in t.cursor(db=undo):
        print(struct.unpack('>Q', k[:8])[0], k[8:9].hex(), len(v), v[0], v[82] if len(v) == 83 else '-')
)");
  EXPECT_EQ(py, "1 0a 1 0 -\n1 0b 1 0 -\n2 0a 83 1 0\n2 0b 83 1 0\n2 0c 1 0 -\n2 0d 1 0 -\n") << undo;

  // Rolling back a height that is not the tip, or another block's id, changes nothing.
  const std::string after_two = dump_policy(f.dir.path);
  EXPECT_EQ(refusal_text([&] { f.write([&](MDB_txn* txn) { f.store().rollback_in_transaction(txn, 1, id_of(1)); }); }),
            "TVRL rollback is not the current policy tip");
  EXPECT_EQ(refusal_text([&] { f.write([&](MDB_txn* txn) { f.store().rollback_in_transaction(txn, 2, id_of(3)); }); }),
            "TVRL rollback is not the current policy tip");
  EXPECT_EQ(after_two, dump_policy(f.dir.path));

  f.write([&](MDB_txn* txn) { f.store().rollback_in_transaction(txn, 2, id_of(2)); });
  EXPECT_EQ(after_one, dump_policy(f.dir.path));
  stored_lock back;
  ASSERT_TRUE(f.db->get_tvrl_stake_lock(key_of(0xb, 0), back));
  EXPECT_FALSE(back.settled);
  EXPECT_EQ(back.start_time, 1000u);
  EXPECT_FALSE(f.db->get_tvrl_stake_lock(key_of(0xd, 0), back));

  f.write([&](MDB_txn* txn) { f.store().rollback_in_transaction(txn, 1, id_of(1)); });
  EXPECT_EQ(refusal_text([&] { f.write([&](MDB_txn* txn) { f.store().rollback_in_transaction(txn, 1, id_of(1)); }); }),
            "Find last snapshot: MDB_NOTFOUND: No matching key/data pair found");
  const std::string locks = run("mdb_dump -s tvrl_policy_locks_v1 " + f.dir.path);
  EXPECT_EQ(locks.find("\n "), locks.rfind("\n ")) << "no rows but the header: " << locks;
  EXPECT_EQ(std::string::npos, locks.find("0a0a0a"));
}

TEST(policy_store, malformed_undo_entries_are_refused)
{
  policy_fixture f;
  using u = policy_store::update;
  f.write([&](MDB_txn* txn) {
    u up(f.store(), txn, 1, id_of(1), id_of(0), counters{}, u::caller_transaction);
    up.complete();
  });
  auto with_entry = [&](std::vector<std::uint8_t> key, std::vector<std::uint8_t> value) {
    return refusal_text([&] {
      f.write([&](MDB_txn* txn) {
        MDB_val k{key.size(), key.data()}, v{value.size(), value.data()};
        ASSERT_EQ(0, mdb_put(txn, f.store().m_undo, &k, &v, 0));
        f.store().rollback_in_transaction(txn, 1, id_of(1));
      });
    });
  };
  std::vector<std::uint8_t> key(48, 0);
  key[7] = 1;
  std::vector<std::uint8_t> short_key(key.begin(), key.begin() + 20);
  EXPECT_EQ(with_entry(short_key, {0}), "Invalid TVRL undo entry");
  EXPECT_EQ(with_entry(key, {0, 0}), "Invalid TVRL undo value");
  EXPECT_EQ(with_entry(key, {1, 2, 3}), "Invalid TVRL undo value");
  EXPECT_EQ(with_entry(key, {2}), "Invalid TVRL undo value");
  auto spoiled = encode(make_lock(10000, 30, 1000, 1));
  spoiled[81] = 2;
  spoiled.insert(spoiled.begin(), 1);
  EXPECT_EQ(with_entry(key, spoiled), "Invalid settlement flag");
  // An entry of another height is left alone.
  std::vector<std::uint8_t> other(48, 0);
  other[7] = 2;
  EXPECT_EQ(with_entry(other, {0}), "(no error)");
  EXPECT_NE(std::string::npos, run("mdb_dump -s tvrl_policy_undo_v1 " + f.dir.path).find(" 0000000000000002"));
}

std::shared_ptr<manual_chain_clock> clock_at_start()
{
  auto c = std::make_shared<manual_chain_clock>();
  c->set_wall_us(1789516800ull * 1000000);
  return c;
}

TEST(policy_store, legacy_counters_and_a_read_only_store_without_the_tables)
{
  temp_dir dir;
  test_chain::builder chain{clock_at_start()};
  {
    DeradizeraRADI db(true);
    db.open(dir.path, STORE_OPEN_FAST);
    test_chain::add_blocks(db, chain, 4, 0, [](std::uint64_t) { return test_chain::block_contents{}; });
    db.close();
  }
  // Strip the policy tables, make block 1 claim less than the first block's reward and
  // block 3 a fork-native block, as an older store might hold them.
  {
    MDB_env* env = nullptr;
    ASSERT_EQ(0, mdb_env_create(&env));
    mdb_env_set_maxdbs(env, 32);
    ASSERT_EQ(0, mdb_env_open(env, dir.path.c_str(), 0, 0644));
    MDB_txn* txn = nullptr;
    ASSERT_EQ(0, mdb_txn_begin(env, nullptr, 0, &txn));
    for (const char* t : policy_tables)
    {
      MDB_dbi dbi;
      ASSERT_EQ(0, mdb_dbi_open(txn, t, 0, &dbi));
      ASSERT_EQ(0, mdb_drop(txn, dbi, 1));
    }
    MDB_dbi info;
    ASSERT_EQ(0, mdb_dbi_open(txn, "block_info", MDB_INTEGERKEY | MDB_DUPSORT | MDB_DUPFIXED, &info));
    ASSERT_EQ(0, mdb_set_dupsort(txn, info, DeradizeraRADI::compare_uint64));
    MDB_cursor* cur = nullptr;
    ASSERT_EQ(0, mdb_cursor_open(txn, info, &cur));
    std::uint64_t zero = 0, h = 1;
    MDB_val k{sizeof(zero), &zero}, v{sizeof(h), &h};
    ASSERT_EQ(0, mdb_cursor_get(cur, &k, &v, MDB_GET_BOTH));
    std::vector<std::uint8_t> rec(static_cast<std::uint8_t*>(v.mv_data), static_cast<std::uint8_t*>(v.mv_data) + v.mv_size);
    const std::uint64_t small = 5;
    std::memcpy(rec.data() + 16, &small, 8);
    MDB_val nv{rec.size(), rec.data()};
    ASSERT_EQ(0, mdb_cursor_put(cur, &k, &nv, MDB_CURRENT));
    mdb_cursor_close(cur);
    MDB_dbi blocks;
    ASSERT_EQ(0, mdb_dbi_open(txn, "blocks", MDB_INTEGERKEY, &blocks));
    std::uint64_t three = 3;
    MDB_val bk{sizeof(three), &three}, bv;
    ASSERT_EQ(0, mdb_get(txn, blocks, &bk, &bv));
    std::string blob(static_cast<char*>(bv.mv_data), bv.mv_size);
    ASSERT_EQ(16, blob[0]);
    blob[0] = 17;
    MDB_val nb{blob.size(), &blob[0]};
    ASSERT_EQ(0, mdb_put(txn, blocks, &bk, &nb, 0));
    ASSERT_EQ(0, mdb_txn_commit(txn));
    mdb_env_close(env);
  }
  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_READ_ONLY);
  EXPECT_FALSE(db.policy_tables_open());
  EXPECT_EQ(db.get_block_tvrl_policy_counters(2).original_mined, chain.chain()[2].coins_generated - config::FIRST_BLOCK_COINS);
  EXPECT_EQ(db.get_block_tvrl_policy_counters(0).original_mined, chain.chain()[0].coins_generated - config::FIRST_BLOCK_COINS);
  EXPECT_EQ(refusal_text([&] { db.get_block_tvrl_policy_counters(1); }), "Invalid legacy emission total");
  EXPECT_EQ(refusal_text([&] { db.get_block_tvrl_policy_counters(3); }), "Missing or stale post-fork TVRL policy snapshot");
  EXPECT_THROW(db.get_block_tvrl_policy_counters(1), DB_ERROR);
  stored_lock l;
  EXPECT_FALSE(db.get_tvrl_stake_lock(key_of(1, 0), l));
  db.close();
}

TEST(policy_store, removing_a_native_block_replays_its_journal)
{
  temp_dir dir;
  test_chain::builder chain{clock_at_start()};
  chain.set_versions([](std::uint64_t h) { return std::make_pair<std::uint8_t, std::uint8_t>(h == 0 ? 1 : (h < 3 ? 16 : 17), 16); });
  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_FAST);
  test_chain::add_blocks(db, chain, 3, 0, [](std::uint64_t) { return test_chain::block_contents{}; });
  const auto& parent = chain.top();
  const counters legacy{parent.coins_generated - config::FIRST_BLOCK_COINS, 0, 0, 0};
  const stored_lock a = make_lock(10000, 30, 1000, 1);
  {
    // An open lock from an earlier block.
    db_wtxn_guard g(&db);
    policy_store::update up(db.tvrl_policy_store(), db.policy_write_txn(), 9, id_of(9), id_of(8), counters{},
                            policy_store::update::caller_transaction);
    up.remember(key_of(0xa, 0));
    up.put_lock(key_of(0xa, 0), a);
  }
  std::string all_before;
  auto dump_all = [&] {
    std::string out;
    for (const char* t : {"blocks", "block_info", "block_heights", "tvrl_policy_states_v1", "tvrl_policy_locks_v1",
                          "tvrl_policy_undo_v1"})
      out += run("mdb_dump -s " + std::string(t) + " " + dir.path + " 2>&1");
    return out;
  };
  all_before = dump_all();
  const auto& native = chain.next();
  ASSERT_EQ(native.blk.major_version, 17);
  {
    db_wtxn_guard g(&db);
    db.add_block_metadata(native.blk, native.weight, native.long_term_weight, native.cumulative_difficulty,
                          native.coins_generated, 0, native.hash, true);
    // A stored block has its fork-version row, which its removal checks and takes.
    db.set_hard_fork_version(native.height, native.blk.major_version);
    std::array<std::uint8_t, 32> id, prev;
    std::memcpy(id.data(), native.hash.data, 32);
    std::memcpy(prev.data(), parent.hash.data, 32);
    policy_store::update up(db.tvrl_policy_store(), db.policy_write_txn(), native.height, id, prev, legacy,
                            policy_store::update::caller_transaction);
    stored_lock s = a;
    s.settled = true;
    up.remember(key_of(0xa, 0));
    up.put_lock(key_of(0xa, 0), s);
    up.remember(key_of(0xb, 1));
    up.put_lock(key_of(0xb, 1), make_lock(20, 180, 3, native.height));
    up.current().staking_reserved = 1;
    up.complete();
  }
  EXPECT_NE(all_before, dump_all());
  {
    db_wtxn_guard g(&db);
    db.remove_block();
  }
  EXPECT_EQ(all_before, dump_all());
  stored_lock back;
  ASSERT_TRUE(db.get_tvrl_stake_lock(key_of(0xa, 0), back));
  EXPECT_FALSE(back.settled);
  EXPECT_FALSE(db.get_tvrl_stake_lock(key_of(0xb, 1), back));
  db.close();
}

} // namespace
