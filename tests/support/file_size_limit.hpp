#pragma once
// Makes every write past `bytes` fail with EFBIG while it lives, for any user:
// the way to see what a failure halfway through a write leaves behind.

#include <csignal>
#include <cstddef>

#include <sys/resource.h>

namespace velsor::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t bytes) {
        m_previous_handler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit tiny = m_previous;
        tiny.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::signal(SIGXFSZ, m_previous_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    sighandler_t m_previous_handler;
};

}  // namespace velsor::test
