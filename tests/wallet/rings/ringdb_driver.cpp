// Drives one ring database from a line protocol on standard input, so that tests can run
// several processes on one directory, kill them mid-write and read the files back with
// other tools. One answer line per command: "ok ..." or "error <text>".
//
//   open <dir> <chain>            key <64 hex>
//   set <key image hex> <relative 0|1> [member ...]
//   many <count> <first> <members> <relative 0|1>
//                                 rings of key images numbered first.. (see image_of)
//   big <key image hex> <members> <step>
//                                 one ring of that many members, relative offsets all step
//   get <key image hex>           ok <absolute member ...> | ok none
//   sum <key image hex>           ok <members> <first> <last> | ok none
//   remove <key image hex>        mark|unmark|query <amount> <index>
//   marks <count> <amount>        marks indices 0..count-1 of one amount in one call
//   clear                         failput <puts before> <code>     failcommit <code>
//   freespace <bytes>|real        churn <count>: rings of count images, generation after
//                                 generation, printing "committed <g>" after each commit
//   fork <in fifo> <out fifo>     ok <pid>: a child driver, with no database open, reading
//                                 its commands from the first named pipe and answering on the
//                                 second; far cheaper than starting the program again
//   reap <pid>                    ok exit <status> | ok signal <number>: waits for a child
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "wallet/rings/ringdb.h"

namespace {

crypto::key_image parse_image(const std::string& hex)
{
  crypto::key_image ki;
  if (hex.size() != 64 || !orvik::from_hex::to_buffer_unchecked(reinterpret_cast<std::uint8_t*>(&ki), hex))
    throw std::runtime_error("bad key image");
  return ki;
}

// Key image number n: 32 bytes with n little-endian in the first 8, 0x5a after.
crypto::key_image image_of(std::uint64_t n)
{
  crypto::key_image ki;
  std::memset(&ki, 0x5a, sizeof(ki));
  for (int i = 0; i < 8; ++i)
    reinterpret_cast<std::uint8_t*>(&ki)[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return ki;
}

std::string join(const std::vector<std::uint64_t>& v)
{
  std::ostringstream ss;
  for (std::size_t i = 0; i < v.size(); ++i)
    ss << (i ? " " : "") << v[i];
  return ss.str();
}

} // namespace

int main()
{
  std::unique_ptr<tools::ringdb> db;
  crypto::chacha_key key;
  std::memset(key.data(), 0, key.size());
  // Records go to a file the test names, never into the answers on standard output.
  const char* log_file = std::getenv("RINGDB_DRIVER_LOG_FILE");
  const char* log_spec = std::getenv("RINGDB_DRIVER_LOG");
  mlog_configure(log_file ? log_file : "", false);
  mlog_set_log(log_file ? (log_spec ? log_spec : "1") : "*:FATAL");

  for (std::string line; std::getline(std::cin, line);)
  {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    try
    {
      std::string answer;
      if (cmd == "open")
      {
        std::string dir, chain;
        in >> dir >> chain;
        db.reset();
        db.reset(new tools::ringdb(dir, chain));
      }
      else if (cmd == "key")
      {
        std::string hex;
        in >> hex;
        if (hex.size() != 64 || !orvik::from_hex::to_buffer_unchecked(key.data(), hex))
          throw std::runtime_error("bad key");
      }
      else if (cmd == "set")
      {
        std::string hex;
        int relative = 0;
        in >> hex >> relative;
        std::vector<std::uint64_t> members;
        for (std::uint64_t m; in >> m;)
          members.push_back(m);
        db->set_ring(key, parse_image(hex), members, relative != 0);
      }
      else if (cmd == "many")
      {
        std::uint64_t count = 0, first = 0, members = 0;
        int relative = 0;
        in >> count >> first >> members >> relative;
        std::vector<std::pair<crypto::key_image, std::vector<std::uint64_t>>> rings;
        for (std::uint64_t i = 0; i < count; ++i)
        {
          std::vector<std::uint64_t> ring;
          for (std::uint64_t m = 0; m < members; ++m)
            ring.push_back(first + i + 7 * m);
          rings.emplace_back(image_of(first + i), ring);
        }
        db->set_rings(key, rings, relative != 0);
      }
      else if (cmd == "big")
      {
        std::string hex;
        std::uint64_t members = 0, step = 1;
        in >> hex >> members >> step;
        db->set_ring(key, parse_image(hex), std::vector<std::uint64_t>(members, step), true);
      }
      else if (cmd == "get" || cmd == "sum")
      {
        std::string hex;
        in >> hex;
        std::vector<std::uint64_t> ring;
        if (!db->get_ring(key, parse_image(hex), ring))
          answer = "none";
        else if (cmd == "get")
          answer = join(ring);
        else
          answer = std::to_string(ring.size()) + " " + (ring.empty() ? "-" : std::to_string(ring.front())) + " " +
                   (ring.empty() ? "-" : std::to_string(ring.back()));
      }
      else if (cmd == "remove")
      {
        std::string hex;
        in >> hex;
        db->remove_rings(key, std::vector<crypto::key_image>(1, parse_image(hex)));
      }
      else if (cmd == "mark" || cmd == "unmark" || cmd == "query")
      {
        std::uint64_t amount = 0, index = 0;
        in >> amount >> index;
        if (cmd == "mark")
          db->blackball(std::make_pair(amount, index));
        else if (cmd == "unmark")
          db->unblackball(std::make_pair(amount, index));
        else
          answer = db->blackballed(std::make_pair(amount, index)) ? "spent" : "unspent";
      }
      else if (cmd == "marks")
      {
        std::uint64_t count = 0, amount = 0;
        in >> count >> amount;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> outputs;
        for (std::uint64_t i = 0; i < count; ++i)
          outputs.emplace_back(amount, i);
        db->blackball(outputs);
      }
      else if (cmd == "clear")
        db->clear_blackballs();
      else if (cmd == "failput")
      {
        int before = 0, code = 0;
        in >> before >> code;
        tools::ringdb_testing::fail_put_after(before, code);
      }
      else if (cmd == "failcommit")
      {
        int code = 0;
        in >> code;
        tools::ringdb_testing::fail_next_commit(code);
      }
      else if (cmd == "freespace")
      {
        std::string what;
        in >> what;
        if (what == "real")
          tools::ringdb_testing::set_free_space_query(nullptr);
        else
        {
          const std::uint64_t bytes = std::stoull(what);
          tools::ringdb_testing::set_free_space_query([bytes](const std::string&) { return bytes; });
        }
      }
      else if (cmd == "churn")
      {
        std::uint64_t count = 0;
        in >> count;
        for (std::uint64_t g = 1;; ++g)
        {
          std::vector<std::pair<crypto::key_image, std::vector<std::uint64_t>>> rings;
          for (std::uint64_t i = 0; i < count; ++i)
            rings.emplace_back(image_of(i), std::vector<std::uint64_t>{g, g + 1 + i, g + 1000 + i});
          db->set_rings(key, rings, false);
          std::cout << "committed " << g << std::endl;
        }
      }
      else if (cmd == "close")
        db.reset();
      else if (cmd == "fork")
      {
        std::string in_path, out_path;
        in >> in_path >> out_path;
        // An open environment must not cross a fork.
        if (db)
          throw std::runtime_error("a database is open");
        std::cout.flush();
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid < 0)
          throw std::runtime_error("fork failed");
        if (pid == 0)
        {
          // Opened in the order the test opens the other ends, so neither side waits for ever.
          const int from = ::open(in_path.c_str(), O_RDONLY);
          const int to = from < 0 ? -1 : ::open(out_path.c_str(), O_WRONLY);
          if (to < 0 || ::dup2(from, 0) < 0 || ::dup2(to, 1) < 0)
            ::_exit(3);
          ::close(from);
          ::close(to);
          std::clearerr(stdin);
          std::cin.clear();
          std::memset(key.data(), 0, key.size());
          continue; // the parent answers for the child
        }
        answer = std::to_string(pid);
      }
      else if (cmd == "reap")
      {
        pid_t pid = 0;
        in >> pid;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
          throw std::runtime_error("no such child");
        answer = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                     : "exit " + std::to_string(WEXITSTATUS(status));
      }
      else
        throw std::runtime_error("unknown command");
      std::cout << "ok" << (answer.empty() ? "" : " ") << answer << std::endl;
    }
    catch (const std::exception& e)
    {
      std::cout << "error " << e.what() << std::endl;
    }
  }
  return 0;
}
