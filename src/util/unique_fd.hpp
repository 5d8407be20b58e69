#pragma once
// Ownership of one file descriptor: closed exactly once, on every path.

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace velsor {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }

    // Closes the held descriptor (if any) and holds `fd` instead.
    void reset(int fd = -1) {
        int previous = std::exchange(m_fd, fd);
        if (previous >= 0) ::close(previous);
    }

    // Closes now and tells whether close() succeeded: on a file just written,
    // a failing close can be the first news that the bytes did not land.
    // Returns 0 or the errno value.
    int close() {
        int previous = std::exchange(m_fd, -1);
        if (previous < 0) return 0;
        return ::close(previous) == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

}  // namespace velsor
