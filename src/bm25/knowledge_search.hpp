#pragma once
// Ranking the chunks of the workspace index against a query with BM25.

#include "bm25/workspace_index.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::bm25 {

struct Bm25SearchResult {
    std::string path;
    std::string content;
    size_t start_line = 0;  // 1-based
    size_t end_line = 0;    // 1-based, inclusive
    double score = 0.0;
};

inline constexpr double kK1 = 1.2;
inline constexpr double kB = 0.75;

// The best `k` chunks for the query, best first; equal scores keep chunk
// order. A term given twice in the query counts twice.
std::vector<Bm25SearchResult> bm25_score(const Bm25Index& index, std::string_view query, size_t k);

}  // namespace velsor::bm25
