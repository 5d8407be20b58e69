#pragma once
// The in-memory full-text index of a workspace folder: its text files cut into
// chunks of 30 lines, and for each term the chunks holding it.

#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velsor::bm25 {

inline constexpr size_t kMaxDepth = 8;
inline constexpr size_t kMaxFiles = 2000;
inline constexpr uintmax_t kMaxFileBytes = 524'288;
inline constexpr size_t kChunkLines = 30;

struct Bm25Chunk {
    std::string path;     // relative to the indexed folder, "/"-separated, lossy UTF-8
    std::string content;  // the chunk's lines joined with "\n"
    uint32_t first_line = 0;
    uint32_t line_count = 0;
    uint32_t token_count = 0;
};

struct Posting {
    uint32_t chunk = 0;
    uint32_t frequency = 0;
};

struct TermHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Postings = std::unordered_map<std::string, std::vector<Posting>, TermHash, std::equal_to<>>;

struct Bm25Index {
    std::vector<Bm25Chunk> chunks;
    Postings postings;  // each list in ascending chunk index
    double avg_chunk_len = 1.0;
};

// The walk: the folder's own indexable files first, then its sub-folders depth
// first, down to 8 levels, at most 2,000 files. Links, dot-folders and the
// usual build and tool folders are passed over.
void collect_index_files(const std::filesystem::path& folder, size_t depth, std::vector<std::filesystem::path>& files);

// One of the 38 extensions of text and code files, compared exactly.
bool is_indexed_extension(std::string_view extension);

// Builds the index of `files` (full paths) relative to `root`, in their order;
// files that cannot be read or are not UTF-8 are passed over.
Bm25Index build_index(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files);

}  // namespace velsor::bm25
