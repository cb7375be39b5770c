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

namespace spectrel::platform {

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
