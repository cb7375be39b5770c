// Memory a run is about to use, made ready in one call: a page of memory
// touched for the first time costs a fault, and on a virtual machine a
// fault is slow (tens of microseconds each), which a run of a few seconds
// feels. Where the system can fill pages ahead (Linux 5.14 and later), the
// pages of a range are filled at once; elsewhere, or when it cannot, nothing
// happens and the pages are filled as they are touched, as always.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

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

// As prefault, with the 2 MiB blocks that lie wholly inside the range made
// huge pages first where the system can (Linux 6.1 and later, madvise
// MADV_COLLAPSE: one page in place of 512, whatever was touched of them
// already). For a range the run writes nearly all of: the parts of those
// blocks it does not use become resident too.
inline void prefault_huge(void* p, std::size_t bytes)
{
#if defined(__linux__)
    constexpr int collapse = 25;   // MADV_COLLAPSE, <linux/mman.h>
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t from = (at + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = (at + bytes) & ~(huge - 1);
    // An older kernel, or no huge page to be had: small pages, as always.
    if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, collapse);
#endif
    prefault(p, bytes);
}

// Storage for a large buffer of a run, its pages not touched until used.
// On Linux, a buffer of 2 MiB or more is mapped on its own, aligned to
// 2 MiB, and the 2 MiB blocks it fills are offered to the kernel as huge pages
// (madvise MADV_HUGEPAGE, which transparent huge pages in "madvise" mode
// wait for): the first touch of such a block then costs one fault instead
// of 512. Meant for buffers that a run writes whole, so that the memory
// resident is what it would be anyway. Smaller buffers, other systems, or a
// kernel without huge pages: ordinary storage. Throws std::bad_alloc when
// there is none; free_large takes the same size back.
namespace large {
constexpr std::size_t huge = std::size_t{2} << 20;
inline std::size_t mapped_size(std::size_t bytes) { return (bytes + huge - 1) / huge * huge; }
}  // namespace large

inline void* allocate_large(std::size_t bytes)
{
#if defined(__linux__)
    if (bytes >= large::huge) {
        // Mapped with one block to spare, then trimmed to an aligned run of
        // whole blocks.
        const std::size_t size = large::mapped_size(bytes);
        void* m = mmap(nullptr, size + large::huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        const auto at = reinterpret_cast<std::uintptr_t>(m);
        const std::uintptr_t from = (at + large::huge - 1) & ~std::uintptr_t{large::huge - 1};
        if (from > at) (void)munmap(m, from - at);
        (void)munmap(reinterpret_cast<void*>(from + size), at + large::huge - from);
        void* p = reinterpret_cast<void*>(from);
        // Only the blocks the buffer fills: its last, partial block keeps
        // small pages, so that it costs only what is used of it. (Only a
        // hint: without huge pages the kernel uses small ones.)
        (void)madvise(p, bytes / large::huge * large::huge, MADV_HUGEPAGE);
        return p;
    }
#endif
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

inline void free_large(void* p, std::size_t bytes)
{
    if (!p) return;
#if defined(__linux__)
    if (bytes >= large::huge) {
        (void)munmap(p, large::mapped_size(bytes));
        return;
    }
#endif
    (void)bytes;
    std::free(p);
}

// One large buffer of bytes (allocate_large), or none.
class large_block {
public:
    large_block() = default;
    ~large_block() { free_large(p_, bytes_); }
    large_block(const large_block&) = delete;
    large_block& operator=(const large_block&) = delete;

    // Storage of `bytes` in place of what was held (its contents lost).
    void reset(std::size_t bytes)
    {
        free_large(p_, bytes_);
        p_ = nullptr;
        bytes_ = 0;
        if (bytes == 0) return;
        p_ = allocate_large(bytes);
        bytes_ = bytes;
    }

    void* get() const { return p_; }

private:
    void* p_ = nullptr;
    std::size_t bytes_ = 0;
};

// The allocator of a vector of a run's figures (sums, PSD lines) that can
// be large: through allocate_large.
template <class T>
struct large_allocator {
    using value_type = T;
    large_allocator() = default;
    template <class U>
    large_allocator(const large_allocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { free_large(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const large_allocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const large_allocator<U>&) const noexcept
    {
        return false;
    }
};

template <class T>
using large_vector = std::vector<T, large_allocator<T>>;

}  // namespace spectrel::platform
