// The k = 0 kernel compiled for AVX2 (this file alone gets -mavx2; no FMA
// is enabled, and -ffp-contract=off holds as everywhere).  Called only when
// the processor has AVX2.
#define ENGINE_KERNEL_BODY
#include "map/engine_kernel.h"

void k0_avx2(const K0ROW &row) { k0_row(row); }
