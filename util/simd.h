// Which instruction set the wide inner loops run with, chosen at run time:
// the default build targets the baseline processor, and the loops that
// have an AVX2 translation unit take it where the processor has AVX2.
// MEMSHADE_SIMD=portable keeps the portable loops (for comparing the two;
// both give the same bits).
//
// Thread contract: any thread; it only reads the environment and the
// processor's features.
#pragma once

// Whether the AVX2 loops may run here.
bool simd_avx2();
