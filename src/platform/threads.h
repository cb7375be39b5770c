// Worker threads that never take a signal: every signal is blocked in the
// thread from its first instruction, so a signal always reaches the main
// thread, which knows about the unfinished output file and the terminal.
#pragma once

#include <thread>
#include <utility>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace spectrel::platform {

// The processors this process may run on (at least 1): its affinity where
// the system tells it, else every processor of the machine.
inline int usable_cores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

// Starts f on a new thread with every signal blocked (the new thread takes
// the mask of the thread that starts it, which gets its own back at once).
template <class F>
std::thread quiet_thread(F&& f)
{
#ifdef _WIN32
    return std::thread(std::forward<F>(f));
#else
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    // The caller's mask comes back however the start ends (it may throw).
    struct restore {
        const sigset_t& mask;
        ~restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } const back{old};
    return std::thread(std::forward<F>(f));
#endif
}

}  // namespace spectrel::platform
