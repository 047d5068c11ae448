// The engine tests' name for the shared log capture.
#pragma once

#include "../../support/log_capture.h"

namespace log_test
{
using capture = ::log_capture;
} // namespace log_test
