// The miner's readers of files it does not write itself. The first byte picks
// the file; the rest is its content. Extra messages must give one slot per line,
// each the decoding of its trimmed line; an accepted index file must leave an
// index that reads back the same through the saved file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include "orvik/string_encoding.h"
#include "zazorededa_basic/miner.h"

namespace {

namespace fs = boost::filesystem;
namespace po = boost::program_options;

struct null_handler : zazorededa::i_miner_handler
{
  bool handle_block_found(zazorededa::block&, zazorededa::block_verification_context&) override { return false; }
  bool get_block_template(zazorededa::block&, const zazorededa::account_public_address&, zazorededa::difficulty_type&,
                          std::uint64_t&, std::uint64_t&, const zazorededa::blobdata&, std::uint64_t&,
                          crypto::hash&) override
  {
    return false;
  }
};

// One folder for the whole run, removed when the process ends.
struct scratch_folder
{
  fs::path path = fs::temp_directory_path() / fs::unique_path("tavrel-miner-fuzz-%%%%%%%%");
  scratch_folder() { fs::create_directories(path); }
  ~scratch_folder()
  {
    boost::system::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& work_dir()
{
  static const scratch_folder dir;
  return dir.path;
}

void put(const fs::path& p, const std::string& content)
{
  std::ofstream(p.string(), std::ios::binary | std::ios::trunc) << content;
}

bool init_with(const std::string& messages, const std::string& index, zazorededa::miner& m)
{
  put(work_dir() / "messages", messages);
  put(work_dir() / "miner_conf.json", index);
  po::options_description desc;
  zazorededa::miner::init_options(desc);
  const std::string path = (work_dir() / "messages").string();
  const char* argv[] = {"node", "--extra-messages-file", path.c_str()};
  po::variables_map vm;
  po::store(po::parse_command_line(3, argv, desc), vm);
  return m.init(vm, zazorededa::MAINNET);
}

std::string trimmed(const std::string& s)
{
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0)
    return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  null_handler handler;
  zazorededa::miner m(&handler, [](const zazorededa::block&, std::uint64_t, const crypto::hash*, unsigned,
                                   crypto::hash& out) {
    out = crypto::hash{};
    return true;
  });
  switch (data[0] % 4)
  {
  case 0:
  {
    if (!init_with(body, "{}", m))
      std::abort();
    std::size_t lines = 1, from = 0, slot = 0;
    for (char c : body)
      lines += c == '\n';
    if (m.get_extra_messages().size() != lines)
      std::abort();
    for (;;)
    {
      const std::size_t nl = body.find('\n', from);
      const std::string line = trimmed(body.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
      std::string want = line.empty() ? std::string() : orvik::string_encoding::base64_decode(line);
      if (want == "0")
        want.clear();
      if (m.get_extra_messages()[slot++] != want)
        std::abort();
      if (nl == std::string::npos)
        break;
      from = nl + 1;
    }
    break;
  }
  case 1:
  {
    if (init_with("QUJD\n", body, m))
    {
      // What was accepted must survive a write and a second read.
      zazorededa::miner again(&handler, [](const zazorededa::block&, std::uint64_t, const crypto::hash*, unsigned,
                                           crypto::hash& out) {
        out = crypto::hash{};
        return true;
      });
      const std::string text = "{\"current_extra_message_index\": " + std::to_string(m.get_extra_message_index()) + "}";
      if (!init_with("QUJD\n", text, again) || again.get_extra_message_index() != m.get_extra_message_index())
        std::abort();
    }
    break;
  }
  case 2:
  {
    put(work_dir() / "stat", body);
    std::uint64_t total = 0, idle = 0;
    zazorededa::miner::get_system_times(total, idle, (work_dir() / "stat").string());
    break;
  }
  default:
  {
    const fs::path ps = work_dir() / "power" / "PS0";
    fs::create_directories(ps);
    const std::size_t cut = body.find('\n');
    put(ps / "type", body.substr(0, cut));
    put(ps / "status", cut == std::string::npos ? std::string() : body.substr(cut + 1));
    put(ps / "online", cut == std::string::npos ? std::string() : body.substr(cut + 1));
    zazorededa::miner::on_battery_power((work_dir() / "power").string());
    break;
  }
  }
  return 0;
}
