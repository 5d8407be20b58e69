#include "bm25/knowledge_search.hpp"

#include "bm25/tokenizer.hpp"

#include <algorithm>
#include <cmath>

namespace velsor::bm25 {

std::vector<Bm25SearchResult> bm25_score(const Bm25Index& index, std::string_view query, size_t k) {
    const size_t n = index.chunks.size();
    if (n == 0 || k == 0) return {};
    std::vector<std::string> terms = tokenize(query);
    if (terms.empty()) return {};

    std::vector<double> scores(n, 0.0);
    const double chunks = static_cast<double>(n);
    const double avg = index.avg_chunk_len;
    for (const std::string& term : terms) {
        auto it = index.postings.find(term);
        if (it == index.postings.end()) continue;
        const double df = static_cast<double>(it->second.size());
        const double idf = std::log((chunks - df + 0.5) / (df + 0.5) + 1.0);
        for (const Posting& p : it->second) {
            const double tf = p.frequency;
            const double len = index.chunks[p.chunk].token_count;
            // This evaluation order gives the reference scores to the bit.
            const double d = ((len * kB) / avg + (1.0 - kB)) * kK1 + tf;
            const double s = ((tf * (kK1 + 1.0)) / d) * idf;
            scores[p.chunk] = s + scores[p.chunk];
        }
    }

    std::vector<size_t> hits;
    for (size_t i = 0; i < n; ++i) {
        if (scores[i] > 0.0) hits.push_back(i);
    }
    // Only the kept ones need ordering: by score, then chunk index.
    size_t keep = std::min(k, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end(),
                      [&](size_t a, size_t b) { return scores[a] > scores[b] || (scores[a] == scores[b] && a < b); });

    std::vector<Bm25SearchResult> out;
    out.reserve(keep);
    for (size_t j = 0; j < keep; ++j) {
        const Bm25Chunk& c = index.chunks[hits[j]];
        out.push_back({c.path, c.content, size_t{c.first_line} + 1, size_t{c.first_line} + c.line_count, scores[hits[j]]});
    }
    return out;
}

}  // namespace velsor::bm25
