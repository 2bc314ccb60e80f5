#pragma once

// A nearly full disk, without root: while one of these lives, no file of this process can grow
// past the given size. A write that crosses the limit is cut short there, and the next one fails
// (EFBIG, "File too large"), as writes on a full disk are cut short and then fail with ENOSPC.
// The limit and the SIGXFSZ handling are restored when it goes, whatever the test did; keep
// its scope to the write under test (gtest's own output is not written in between).

#include <csignal>

#include <sys/resource.h>

namespace corvane::test
{

class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        // By default a write past the limit also kills the process with SIGXFSZ.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        active = ::getrlimit (RLIMIT_FSIZE, &previous) == 0;

        if (active)
        {
            auto limited = previous;
            limited.rlim_cur = bytes;
            active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }
    }

    ~FileSizeLimit()
    {
        if (active)
            ::setrlimit (RLIMIT_FSIZE, &previous);

        std::signal (SIGXFSZ, previousHandler);
    }

    // False when the limit could not be set (the test then proves nothing).
    bool isActive() const noexcept { return active; }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
    bool active = false;
};

} // namespace corvane::test
