#pragma once
// The lock every read-change-write of a shared store holds: two running copies
// of the program on one data folder, or two threads of one, take turns.
//
// It is flock(2) on "<store file>.lock" beside the store. Each holder opens the
// lock file anew, so threads of one process exclude each other as well; a
// holder must not take the same store's lock again while it holds it.

#include "util/result.hpp"
#include "util/unique_fd.hpp"

#include <filesystem>

namespace velsor {

class StoreLock {
public:
    // Waits for the lock of `store_file` (which need not exist yet); its folder
    // is created when missing. Error: "Cannot lock {lock file}: {system's words}".
    static Result<StoreLock> take(const std::filesystem::path& store_file);

    StoreLock(StoreLock&&) noexcept = default;
    StoreLock& operator=(StoreLock&&) noexcept = default;

private:
    explicit StoreLock(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;  // closing it lets the lock go
};

}  // namespace velsor
