// The intrinsics of the two AVX-512 batch-scan units. GCC 12 warns of an uninitialised read
// inside its own intrinsics header, where the _mm512_undefined_* idiom reads an unset value
// on purpose; only that header is quieted, so the units' own code keeps the warning.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
