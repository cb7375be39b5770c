// Memory a run is about to use, made ready in one call: a page of memory
// touched for the first time costs a fault, and on a virtual machine a
// fault is slow (tens of microseconds each), which a run of a few seconds
// feels. Where the system can fill pages ahead (Linux 5.14 and later), the
// pages of a range are filled at once; elsewhere, or when it cannot, nothing
// happens and the pages are filled as they are touched, as always.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace spectrel::platform {

// Fills the pages of the writable memory [p, p + bytes) now (the pages it
// shares with what lies around it included). Only a hint: the memory is
// the same whatever it does.
inline void prefault(void* p, std::size_t bytes)
{
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
    constexpr int populate_write = 23;   // <linux/mman.h>, Linux 5.14
#else
    constexpr int populate_write = MADV_POPULATE_WRITE;
#endif
    if (bytes == 0) return;
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(p) + bytes;
    // An older kernel refuses the advice (EINVAL): the pages are then
    // filled as they are touched.
    (void)madvise(reinterpret_cast<void*>(from), to - from, populate_write);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace spectrel::platform
