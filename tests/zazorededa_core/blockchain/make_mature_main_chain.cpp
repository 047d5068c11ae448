// The fixture step of the main-chain suites that spend: mines the mature chain once per run
// and leaves an mdb_copy of its store and the clock it ended at in the fixture folder, for
// each case to copy. Written beside the folder and renamed over it, so a case never sees
// half a chain.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "chain_main_support.h"

int main()
{
  namespace fs = std::filesystem;
  try
  {
    const std::string out = main_chain_test::mature_chain_folder();
    const std::string scratch = out + ".new";
    fs::remove_all(scratch);
    fs::create_directories(scratch + "/store");
    const auto mined = main_chain_test::mine_chain(main_chain_test::MATURE_BLOCKS);
    const std::string copied = store_test::run("mdb_copy " + mined->dir.path + " " + scratch + "/store 2>&1");
    if (!copied.empty())
      throw std::runtime_error("mdb_copy: " + copied);
    {
      std::ofstream clock(scratch + "/clock_us");
      clock << mined->clock->wall_us() << "\n";
      if (!clock.flush())
        throw std::runtime_error("cannot write the clock");
    }
    fs::remove_all(out);
    fs::rename(scratch, out);
    std::printf("mature main chain: %zu blocks\n", main_chain_test::MATURE_BLOCKS);
    return 0;
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "make_mature_main_chain: %s\n", e.what());
    return 1;
  }
}
