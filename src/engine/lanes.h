// Element-wise loops built once per vector width where the system can choose
// code by the processor at load time: AVX-512 (eight double lanes), AVX2
// (four) and any x86-64 (two). Every lane gives the same IEEE result as
// scalar code (no fused multiply-add, no reassociation), so every build
// gives the same bits.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define SPECTREL_LANES_CHOSEN_AT_LOAD 1
#define SPECTREL_LANES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define SPECTREL_LANES_CHOSEN_AT_LOAD 0
#define SPECTREL_LANES
#endif

namespace spectrel {

// The instruction set the loops above run with in this process: where the
// build holds a clone per width, the one the loader chose for this
// processor (the widest it supports, as the clones' resolver picks it), and
// the sets it chose among; else the one set the build was made for.
struct lanes_choice {
    const char* chosen;
    const char* among;  // nullptr when the build made no run-time choice
};
lanes_choice lanes_in_use();

}  // namespace spectrel
