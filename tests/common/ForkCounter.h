#pragma once

// Counts the times this process is forked. A fork copies the whole process (a host, in use), and
// every page the audio thread then writes faults until the child execs: nothing of the plug-in's
// may fork while it plays. pthread_atfork's handlers run for every fork() and for nothing that
// copies no address space (posix_spawn), so they count exactly the calls that hurt.

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace corvane::test
{

class ForkCounter
{
public:
    // Starts counting from now.
    ForkCounter() : start (installAndRead()) {}

    int forksSinceStart() const { return count().load() - start; }

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> forks { 0 };
        return forks;
    }

    static int installAndRead()
    {
        static std::once_flag installed;
        std::call_once (installed, [] { pthread_atfork ([] { ++count(); }, nullptr, nullptr); });
        return count().load();
    }

    const int start;
};

} // namespace corvane::test
