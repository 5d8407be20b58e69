/*
 * Keeps one folder index and replaces it while other threads search. build() runs under
 * m_build_mutex for its whole length and takes m_mutex only briefly, to remove the old index and
 * to publish the new one; between the two, m_building makes searches wait on m_built. File stamps
 * saved with the index let search_current notice a changed folder and rebuild it before searching.
 * m_build_mutex is taken before m_mutex, and that order must be kept.
 */
#include "bm25/bm25_state.hpp"

#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace velsor::bm25 {
namespace {

// The folder the index is of, checked as bm25_init checks it.
Result<std::filesystem::path> index_root(const std::string& dir) {
    struct stat st {};
    // A link to a folder counts; a NUL would cut the path short.
    if (dir.find('\0') != std::string::npos || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail("Not a directory");
    }
    // The guard judges the folder the link leads to; the walk then follows no link.
    auto root = fs::canonicalize(dir);
    if (!root) return fail("Not a directory");
    if (fs::is_sensitive_path(*root)) return fail("Permission denied");
    return *root;
}

}  // namespace

// 4 GiB of memory gives 512 MiB; 16 GiB would give 2 GiB and is cut to 1 GiB. When the system does
// not tell, the ceiling is used.
uint64_t index_memory_budget() {
    constexpr uint64_t kCeiling = uint64_t{1} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return kCeiling;
    return std::min(kCeiling, static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 8);
}

std::vector<Bm25State::FileStamp> Bm25State::stamps_of(const std::vector<std::filesystem::path>& files) {
    std::vector<FileStamp> stamps;
    stamps.reserve(files.size());
    for (const auto& file : files) {
        struct stat st {};
        FileStamp stamp{file.native()};
        // A file that cannot be examined keeps size and time 0, so its later return shows as a
        // change.
        if (::lstat(file.c_str(), &st) == 0) {
            stamp.size = st.st_size;
            stamp.modified_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
        }
        stamps.push_back(std::move(stamp));
    }
    return stamps;
}

Result<IndexCoverage> Bm25State::build(const std::string& dir) {
    const auto root = VELSOR_TRY(index_root(dir));
    std::lock_guard one_build(m_build_mutex);
    std::vector<std::filesystem::path> files;
    collect_index_files(root, 0, files);
    // Stamped before the files are read: an edit made during the build then differs from its stamp
    // and leads to another build.
    std::vector<FileStamp> stamps = stamps_of(files);
    std::optional<Bm25Index> old;
    {
        std::lock_guard lock(m_mutex);
        // Taken out in the same locked step that sets m_building, so no search sees the gap as a
        // missing index. The freeing happens after the lock is released.
        old = std::exchange(m_index, std::nullopt);
        m_building = true;
    }
    old.reset();  // freed before the new one grows

    const uint64_t budget = index_memory_budget();
    Bm25Index index;
    try {
        index = build_index(root, files, budget);
    } catch (...) {
        // Without this reset and wake-up, waiting searches would never return.
        std::lock_guard lock(m_mutex);
        m_building = false;
        m_built.notify_all();
        throw;
    }
    // Must be read before the index is moved into the member.
    IndexCoverage coverage{index.indexed_files, files.size(), budget, index.stopped_at_budget,
                           files.size() >= kMaxFiles};
    {
        std::lock_guard lock(m_mutex);
        m_index = std::move(index);
        m_root = fs::path_text(root);
        m_stamps = std::move(stamps);
        m_coverage = coverage;
        m_building = false;
    }
    m_built.notify_all();
    return coverage;
}

std::optional<std::vector<Bm25SearchResult>> Bm25State::search(std::string_view query, size_t k) const {
    std::unique_lock lock(m_mutex);
    m_built.wait(lock, [&] { return !m_building; });
    if (!m_index) return std::nullopt;
    return bm25_score(*m_index, query, k);
}

std::string Bm25State::root() const {
    std::lock_guard lock(m_mutex);
    return m_root;
}

std::optional<std::vector<Bm25SearchResult>> Bm25State::search_current(std::string_view query, size_t k) {
    std::string root;
    std::vector<FileStamp> stamps;
    {
        std::unique_lock lock(m_mutex);
        m_built.wait(lock, [&] { return !m_building; });
        // Copies, so that the walk below runs without the lock; build() and search() take m_mutex
        // themselves, and it is not recursive.
        root = m_root;
        stamps = m_stamps;
    }
    if (!root.empty()) {
        std::vector<std::filesystem::path> files;
        collect_index_files(root, 0, files);
        // An error is ignored on purpose of answering: when the folder check fails, the search
        // goes on with the index already held.
        if (stamps_of(files) != stamps) (void)build(root);
    }
    return search(query, k);
}

bool Bm25State::has_index() const {
    std::lock_guard lock(m_mutex);
    return m_index.has_value() || m_building;
}

std::optional<IndexCoverage> Bm25State::coverage() const {
    std::lock_guard lock(m_mutex);
    return m_coverage;
}

Result<IndexCoverage> bm25_init(Bm25State& state, const std::string& dir) { return state.build(dir); }

Result<std::vector<Bm25SearchResult>> bm25_search(const Bm25State& state, std::string_view query,
                                                  std::optional<uint64_t> top_k) {
    // Only an absent count becomes 5; an explicit 0 is passed on as 0.
    size_t k = top_k ? static_cast<size_t>(*top_k) : kDefaultTopK;
    auto hits = state.search(query, k);
    if (!hits) return fail("Search index not initialized");
    return std::move(*hits);
}

}  // namespace velsor::bm25
