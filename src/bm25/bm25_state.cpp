#include "bm25/bm25_state.hpp"

#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"

#include <sys/stat.h>

namespace velsor::bm25 {

Status Bm25State::build(const std::string& dir) {
    struct stat st {};
    // A link to a folder counts; a NUL would cut the path short.
    if (dir.find('\0') != std::string::npos || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail("Not a directory");
    }
    // The guard judges the folder the link leads to; the walk then follows no link.
    auto root = fs::canonicalize(dir);
    if (!root) return fail("Not a directory");
    if (fs::is_sensitive_path(*root)) return fail("Permission denied");
    std::vector<std::filesystem::path> files;
    collect_index_files(*root, 0, files);
    replace(build_index(*root, files));
    std::lock_guard lock(m_mutex);
    m_root = fs::path_text(*root);
    return {};
}

void Bm25State::replace(Bm25Index index) {
    std::optional<Bm25Index> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::exchange(m_index, std::move(index));
    }
    // The previous index is freed outside the lock.
}

std::optional<std::vector<Bm25SearchResult>> Bm25State::search(std::string_view query, size_t k) const {
    std::lock_guard lock(m_mutex);
    if (!m_index) return std::nullopt;
    return bm25_score(*m_index, query, k);
}

std::string Bm25State::root() const {
    std::lock_guard lock(m_mutex);
    return m_root;
}

bool Bm25State::has_index() const {
    std::lock_guard lock(m_mutex);
    return m_index.has_value();
}

Status bm25_init(Bm25State& state, const std::string& dir) { return state.build(dir); }

Result<std::vector<Bm25SearchResult>> bm25_search(const Bm25State& state, std::string_view query,
                                                  std::optional<uint64_t> top_k) {
    size_t k = top_k ? static_cast<size_t>(*top_k) : kDefaultTopK;
    auto hits = state.search(query, k);
    if (!hits) return fail("Search index not initialized");
    return std::move(*hits);
}

}  // namespace velsor::bm25
