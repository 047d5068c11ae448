#include "fake_chain_store.h"

#include <stdexcept>

#include <boost/filesystem.hpp>

#include "blockchain_db/hardfork.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "zazorededa_basic/genesis_block.h"

namespace test_chain {

using namespace zazorededa;

fake_chain_store::fake_chain_store(const std::string& lmdb_folder, builder& chain)
{
  boost::filesystem::create_directories(lmdb_folder);
  m_db = std::make_unique<DeradizeraRADI>(true);
  m_db->open(lmdb_folder, STORE_OPEN_FAST);
  // The schedule the test node puts on its fake chain by default.
  m_forks = std::make_unique<HardFork>(*m_db, 1, 0, 31557600, 15778800, 10080, 80);
  m_forks->add_fork(1, 0, 0, 1);
  m_forks->add_fork(16, 1, 0, 2);
  m_forks->init();
  m_db->set_hard_fork(m_forks.get());

  chain.next({});
  block genesis;
  const config_t& cfg = get_config(MAINNET);
  if (!generate_genesis_block(genesis, cfg.GENESIS_TX, cfg.GENESIS_NONCE))
    throw std::runtime_error("fake chain store: no genesis block");
  chain.replace_genesis(genesis);
  db_wtxn_guard write(m_db.get());
  builder::add_to(*m_db, chain.top());
}

fake_chain_store::~fake_chain_store()
{
  try
  {
    close();
  }
  catch (...)
  {
    // An unwinding caller has its own error to report.
  }
}

void fake_chain_store::close()
{
  if (!m_db)
    return;
  m_db->set_hard_fork(nullptr);
  m_db->close();
  m_db.reset();
  m_forks.reset();
}

} // namespace test_chain
