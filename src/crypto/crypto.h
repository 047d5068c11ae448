// Key operations of the coin over the types of crypto_types.h.
#pragma once

#include "crypto/crypto_types.h"
