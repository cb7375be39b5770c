// Element-wise loops built once per vector width where the system can choose
// code by the processor at load time: AVX-512 (eight double lanes), AVX2
// (four) and any x86-64 (two). Every lane gives the same IEEE result as
// scalar code (no fused multiply-add, no reassociation), so every build
// gives the same bits.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define SPECTREL_LANES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define SPECTREL_LANES
#endif
