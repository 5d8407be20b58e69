/*
 * Finds a folder where a memory store can be opened, trying up to three roots in turn. The
 * fallback roots must pass is_private_folder before they are opened. The first two failures go to
 * standard error, and only the last is returned.
 */
#include "ai/memory/memory_roots.hpp"

#include "util/os_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace velsor::ai::memory {
namespace {

namespace fs = std::filesystem;

// The root is kept beside the result so that a failure can be reported with its path.
struct Attempt {
    fs::path root;
    Result<std::shared_ptr<MemoryStore>> store;
};

fs::path temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) return tmp;
    return "/tmp";
}

Result<std::shared_ptr<MemoryStore>> open_private(const fs::path& root) {
    if (!is_private_folder(root)) return fail("not a private folder of this user");
    auto store = VELSOR_TRY(memory_store_open(root));
    return std::shared_ptr<MemoryStore>(std::move(store));
}

// A fresh folder from a mkdtemp template (0700 by construction).
Attempt open_new_temp(const std::string& prefix) {
    std::string pattern = (temp_folder() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the X's inside pattern itself, so afterwards pattern names the new folder.
    if (!::mkdtemp(pattern.data())) return {pattern, fail(io_error_text(errno))};
    return {pattern, open_private(pattern)};
}

Attempt second_root() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && fs::path(runtime).is_absolute() && is_private_folder(runtime)) {
        fs::path root = fs::path(runtime) / "velsor-memories";
        // An existing folder is reused, and open_private then checks what it really is, since
        // EEXIST also covers files and links.
        if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return {root, fail(io_error_text(errno))};
        return {root, open_private(root)};
    }
    return open_new_temp("velsor-memories-");
}

}  // namespace

// lstat does not follow links, so a link to a private folder is refused. Mode 0700 passes; 0750
// leaves 050 under the mask and fails.
bool is_private_folder(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

Result<std::shared_ptr<MemoryStore>> open_run_memory_store(const fs::path& first_root) {
    auto first = memory_store_open(first_root);
    if (first) return std::shared_ptr<MemoryStore>(std::move(*first));
    std::fprintf(stderr, "[memory] Failed to initialize memory store at %s: %s. Trying temp fallback.\n",
                 first_root.c_str(), first.error().c_str());

    Attempt second = second_root();
    if (second.store) return std::move(*second.store);
    std::fprintf(stderr, "[memory] Fallback also failed at %s: %s. Using empty store.\n", second.root.c_str(),
                 second.store.error().c_str());

    // Still useful after a failed temp attempt, since mkdtemp makes another new folder.
    Attempt third = open_new_temp(fmt::format("velsor-mem-{}-", ::getpid()));
    if (third.store) return std::move(*third.store);
    return fail(fmt::format("Cannot create memory store even in temp directory: {}", third.store.error()));
}

}  // namespace velsor::ai::memory
