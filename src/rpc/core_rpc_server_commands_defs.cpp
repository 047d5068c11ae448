#include "rpc/core_rpc_server_commands_defs.h"

#include <exception>

#include "orvik/log.h"

namespace zazorededa
{
using orvik::serialization::portable_storage;
using orvik::serialization::selector;

bool COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::distribution::store(portable_storage& st,
                                                                portable_storage::hsection hparent) const
{
  selector<true>::serialize(amount, st, hparent, "amount");
  selector<true>::serialize(data.start_height, st, hparent, "start_height");
  selector<true>::serialize(binary, st, hparent, "binary");
  selector<true>::serialize(compress, st, hparent, "compress");
  if (!binary)
    selector<true>::serialize(data.distribution, st, hparent, "distribution");
  else if (compress)
    selector<true>::serialize(compressed_data, st, hparent, "compressed_data");
  else
    selector<true>::serialize_stl_container_pod_val_as_blob(data.distribution, st, hparent, "distribution");
  selector<true>::serialize(data.base, st, hparent, "base");
  return true;
}

bool COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::distribution::_load(portable_storage& st,
                                                                portable_storage::hsection hparent)
{
  selector<false>::serialize(amount, st, hparent, "amount");
  selector<false>::serialize(data.start_height, st, hparent, "start_height");
  selector<false>::serialize(binary, st, hparent, "binary");
  selector<false>::serialize(compress, st, hparent, "compress");
  // The entry's own flags decide, not what the request asked for.
  if (!binary)
    selector<false>::serialize(data.distribution, st, hparent, "distribution");
  else if (compress)
  {
    selector<false>::serialize(compressed_data, st, hparent, "compressed_data");
    data.distribution = orvik::serialization::decompress_integer_array(compressed_data);
  }
  else
    selector<false>::serialize_stl_container_pod_val_as_blob(data.distribution, st, hparent, "distribution");
  selector<false>::serialize(data.base, st, hparent, "base");
  return true;
}

bool COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::distribution::load(portable_storage& st,
                                                               portable_storage::hsection hparent)
{
  try
  {
    return _load(st, hparent);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("net.http", "Exception on unserializing: " << e.what());
    return false;
  }
}
} // namespace zazorededa
