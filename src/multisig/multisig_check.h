// The one way the multisig units report a failed check: the text goes to the log at error
// level under "multisig" (with the failing site's file and line) and is thrown as
// std::runtime_error carrying the same text. Texts never hold key material.
#pragma once

#include <stdexcept>
#include <string>

#include "orvik/log.h"

#define MULTISIG_FAIL(text)                                    \
  do                                                           \
  {                                                            \
    const std::string multisig_fail_text_(text);               \
    LOG_ERROR_CAT("multisig", multisig_fail_text_);            \
    throw std::runtime_error(multisig_fail_text_);             \
  } while (false)

#define MULTISIG_CHECK(condition, text) \
  do                                    \
  {                                     \
    if (!(condition))                   \
      MULTISIG_FAIL(text);              \
  } while (false)
