#pragma once
// The run's workspace index, shared by the build, the search command, the
// assistant's knowledge-search tool and the chat run.
// Door for: ai.

#include "bm25/knowledge_search.hpp"
#include "bm25/workspace_index.hpp"
#include "util/result.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::bm25 {

inline constexpr size_t kDefaultTopK = 5;

class Bm25State {
public:
    // Builds the index of `dir` without the lock and then replaces the old one.
    // Errors: "Not a directory" (the old index stays).
    Status build(const std::string& dir);

    // Nothing when no index was built yet; the lock is held while scoring.
    std::optional<std::vector<Bm25SearchResult>> search(std::string_view query, size_t k) const;

    // An index with no chunks counts as present.
    bool has_index() const;

    // The folder the index is of (canonical); empty before the first build.
    std::string root() const;

    void replace(Bm25Index index);

private:
    mutable std::mutex m_mutex;
    std::optional<Bm25Index> m_index;
    std::string m_root;
};

// The commands' bodies. bm25_search errors: "Search index not initialized".
Status bm25_init(Bm25State& state, const std::string& dir);
Result<std::vector<Bm25SearchResult>> bm25_search(const Bm25State& state, std::string_view query,
                                                  std::optional<uint64_t> top_k);

}  // namespace velsor::bm25
