// The fixture step of the refresh suites: mines every chain of refresh_chains.h once on
// the real test node and leaves each node's store in the fixture folder, for the cases to
// copy. Written beside the folder and renamed over it, so a case never sees half a set.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "refresh_support.h"

int main()
{
  namespace fs = std::filesystem;
  try
  {
    const std::string out = refresh_chains::folder();
    const std::string scratch = out + ".new";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    for (const refresh_chains::chain& c : refresh_chains::all())
    {
      refresh_test::test_node node;
      for (const refresh_chains::step& s : c.steps)
        node.mine(s.blocks, zazorededa::get_account_address_as_str(
                              zazorededa::MAINNET, false, test_chain::test_account::from_seed(s.account_seed).address()));
      if (node.height() != c.height())
        throw std::runtime_error(std::string("wrong height for ") + c.name);
      // A stopped node has closed its store: the files are whole.
      if (!node.stop_cleanly())
        throw std::runtime_error(std::string("the node of ") + c.name + " did not stop by itself");
      fs::create_directories(scratch + "/" + c.name);
      fs::copy(node.data_dir() + "/fake", scratch + "/" + c.name + "/fake", fs::copy_options::recursive);
      std::printf("%s: %llu blocks\n", c.name, static_cast<unsigned long long>(c.height()));
    }
    std::FILE* f = std::fopen((scratch + "/done").c_str(), "w");
    if (!f || std::fclose(f) != 0)
      throw std::runtime_error("cannot write the stamp");
    fs::remove_all(out);
    fs::rename(scratch, out);
    return 0;
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "make_refresh_chains: %s\n", e.what());
    return 1;
  }
}
