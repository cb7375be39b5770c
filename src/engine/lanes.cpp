// Which of the loops' clones runs here, told the way the clones' resolver
// tells it: from the processor's features, the widest first.
#include "engine/lanes.h"

namespace spectrel {

lanes_choice lanes_in_use()
{
#if SPECTREL_LANES_CHOSEN_AT_LOAD
    // The same order as the clones of SPECTREL_LANES ("default" is any
    // x86-64); the resolver asks the same features of the same processor
    // data, after the same initialisation.
    static const char among[] = "avx512f, avx2, x86-64";
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return {"avx512f", among};
    if (__builtin_cpu_supports("avx2")) return {"avx2", among};
    return {"x86-64", among};
#elif defined(__x86_64__) || defined(_M_X64)
#if defined(__AVX512F__)
    return {"x86-64 with avx512f", nullptr};
#elif defined(__AVX2__)
    return {"x86-64 with avx2", nullptr};
#else
    return {"x86-64", nullptr};
#endif
#elif defined(__aarch64__)
    return {"aarch64", nullptr};
#else
    return {"the compiler's default for this processor", nullptr};
#endif
}

}  // namespace spectrel
