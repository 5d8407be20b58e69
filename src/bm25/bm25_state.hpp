#pragma once
// The run's workspace index, shared by the build, the search command, the
// assistant's knowledge-search tool and the chat run.
// Door for: ai.

#include "bm25/knowledge_search.hpp"
#include "bm25/workspace_index.hpp"
#include "util/result.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::bm25 {

inline constexpr size_t kDefaultTopK = 5;

// What a build covered: all the files the walk listed, or those indexed
// before the index reached its memory budget.
struct IndexCoverage {
    size_t indexed_files = 0;
    size_t listed_files = 0;
    uint64_t budget_bytes = 0;
    bool stopped_at_budget = false;
    bool walk_stopped_at_limit = false;  // the folder holds more than kMaxFiles indexable files
};

class Bm25State {
public:
    // Lets the old index go, then builds the index of `dir` and puts it in
    // its place: the two are never held whole at once. Searches meanwhile
    // wait for the new one. Errors: "Not a directory" (the old index stays).
    Result<IndexCoverage> build(const std::string& dir);

    // Nothing when no index was built yet; the lock is held while scoring.
    std::optional<std::vector<Bm25SearchResult>> search(std::string_view query, size_t k) const;

    // The same after bringing the index up to date with its folder: when a
    // file was added, removed or changed since the build (the assistant's
    // own writes among them), the folder is indexed again first.
    std::optional<std::vector<Bm25SearchResult>> search_current(std::string_view query, size_t k);

    // An index with no chunks counts as present, as does one being built.
    bool has_index() const;

    // The folder the index is of (canonical); empty before the first build.
    std::string root() const;

    // How the last build went; nothing before the first.
    std::optional<IndexCoverage> coverage() const;

private:
    // A listed file as the build saw it.
    struct FileStamp {
        std::string path;
        int64_t size = 0;
        int64_t modified_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::vector<FileStamp> stamps_of(const std::vector<std::filesystem::path>& files);

    std::mutex m_build_mutex;  // one build at a time, held across it
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_built;
    bool m_building = false;
    std::optional<Bm25Index> m_index;
    std::string m_root;  // canonical; empty before the first build
    std::vector<FileStamp> m_stamps;
    std::optional<IndexCoverage> m_coverage;
};

// The memory the index may take: an eighth of the machine's memory, at most 1 GiB.
uint64_t index_memory_budget();

// The commands' bodies. bm25_search errors: "Search index not initialized".
Result<IndexCoverage> bm25_init(Bm25State& state, const std::string& dir);
Result<std::vector<Bm25SearchResult>> bm25_search(const Bm25State& state, std::string_view query,
                                                  std::optional<uint64_t> top_k);

}  // namespace velsor::bm25
