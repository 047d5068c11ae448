// Reading and writing the plaintext of a multisig info export.
#include "wallet/multisig/multisig_info_file.h"

#include <cstring>

#include "ringct/rctOps.h"
#include "serialization/serialization.h"

namespace tools
{
namespace
{
constexpr std::size_t HEADER_SIZE = 3 * sizeof(crypto::public_key);
}

std::string read_multisig_info_header(const std::string& plaintext, multisig_info_plaintext& out)
{
  if (plaintext.size() < HEADER_SIZE)
    return "Bad data size";
  std::memcpy(&out.spend_public_key, plaintext.data(), sizeof(crypto::public_key));
  std::memcpy(&out.view_public_key, plaintext.data() + 32, sizeof(crypto::public_key));
  std::memcpy(&out.signer, plaintext.data() + 64, sizeof(crypto::public_key));
  return "";
}

bool read_multisig_info_records(const std::string& plaintext, std::vector<multisig_info>& records)
{
  if (plaintext.size() < HEADER_SIZE)
    return false;
  try
  {
    return ::serialization::parse_binary(plaintext.substr(HEADER_SIZE), records);
  }
  catch (const std::exception&)
  {
    return false;
  }
}

std::string check_multisig_info_records(const multisig_info_plaintext& info)
{
  for (const multisig_info& record : info.records)
  {
    for (const multisig_info::LR& lr : record.m_LR)
    {
      if (!rct::isInMainSubgroup(lr.m_L) || !rct::isInMainSubgroup(lr.m_R))
        return "Multisig value is not in the main subgroup";
    }
    for (const crypto::key_image& image : record.m_partial_key_images)
    {
      rct::key point;
      std::memcpy(point.bytes, &image, sizeof(point.bytes));
      if (!rct::isInMainSubgroup(point))
        return "Multisig partial key image is not in the main subgroup";
    }
  }
  return "";
}

bool write_multisig_info_plaintext(const multisig_info_plaintext& info, std::string& out)
{
  std::string records;
  if (!::serialization::dump_binary(info.records, records))
    return false;
  out.assign(reinterpret_cast<const char*>(&info.spend_public_key), sizeof(crypto::public_key));
  out.append(reinterpret_cast<const char*>(&info.view_public_key), sizeof(crypto::public_key));
  out.append(reinterpret_cast<const char*>(&info.signer), sizeof(crypto::public_key));
  out += records;
  return true;
}
} // namespace tools
