// The legacy wallet cache, version by version, in both archive kinds.
#include <gtest/gtest.h>

#include "legacy_support.h"
#include "wallet/legacy_readers.h"

using namespace legacy_test;
namespace lg = tools::legacy;
