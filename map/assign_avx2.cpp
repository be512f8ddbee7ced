// The kernel of map/assign.h compiled for AVX2 (this file alone gets
// -mavx2; no FMA is enabled, and -ffp-contract=off holds as everywhere).
// Called only when the processor has AVX2.
#define ASSIGN_KERNEL_BODY
#include "map/assign_kernel.h"

void asg_kernel_avx2(const ASGBLOCK &b) { asg_block(b); }
