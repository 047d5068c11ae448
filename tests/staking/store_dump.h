// Outside views of a staking suite's store: the output of a command and every table as
// mdb_dump prints it; and the text an action fails with.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace staking_test {

inline const char* const every_table[] = {"blocks", "block_info", "block_heights", "txs", "txs_pruned",
                                          "txs_prunable", "txs_prunable_hash", "txs_prunable_tip", "tx_indices",
                                          "tx_outputs", "output_txs", "output_amounts", "spent_keys", "alt_blocks",
                                          "hf_versions", "properties", "tvrl_policy_states_v1",
                                          "tvrl_policy_locks_v1", "tvrl_policy_undo_v1"};

inline std::string run(const std::string& cmd)
{
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p)
    throw std::runtime_error("cannot run " + cmd);
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  ::pclose(p);
  return out;
}

inline std::map<std::string, std::string> dump(const std::string& folder)
{
  std::map<std::string, std::string> out;
  for (const char* t : every_table)
    out[t] = run("mdb_dump -s " + std::string(t) + " " + folder + " 2>&1");
  return out;
}

inline std::string error_of(const std::function<void()>& f)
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

} // namespace staking_test
