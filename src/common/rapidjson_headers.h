// RapidJSON's document, writer and string buffer with clang's pointer-overflow check off for
// the library's own functions: its parse stack starts as a null pointer and the first push
// adds an offset to it before growing, which the check reports although nothing is read
// through it. Our code around the library keeps every check.
#pragma once

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if defined(__clang__)
#pragma clang attribute pop
#endif
