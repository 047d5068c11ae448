/* The x86-64 backend: four 64-bit words multiplied with MULX/ADCX/ADOX. Built only on
 * x86-64; used only where the processor has BMI2 and ADX. */
#include "crypto/curve_backend.h"
#include "crypto/field_x64.h"

#include "crypto/curve_tables_x64.inc"

/* Fixed-base multiplication from the scanning code's larger table (crypto/ed25519_x64.h):
 * the same point, with no doublings. */
void ed25519_x64_scalarmult_base_extended(uint64_t (*out)[4], const unsigned char *scalar);
#define CURVE_FIXED_BASE_EXTENDED ed25519_x64_scalarmult_base_extended

#define CURVE_BACKEND_NAME curve_backend_x64
#define CURVE_BACKEND_LABEL "x86-64-mulx"
#include "crypto/curve_group.inc"
