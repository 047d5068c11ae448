/* The portable backend: 51-bit limbs with 128-bit products. */
#include "crypto/curve_backend.h"
#include "crypto/field_51.h"

#include "crypto/curve_tables_51.inc"

#define CURVE_BACKEND_NAME curve_backend_51
#define CURVE_BACKEND_LABEL "portable-51"
#include "crypto/curve_group.inc"
