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

    // The best k so far as a heap whose top is the worst of them: a term found
    // in every chunk costs a comparison per chunk, not a list of them all.
    // Better: a higher score, or the same score at a lower chunk index.
    auto better = [&](size_t a, size_t b) { return scores[a] > scores[b] || (scores[a] == scores[b] && a < b); };
    std::vector<size_t> hits;
    hits.reserve(std::min(k, n));
    for (size_t i = 0; i < n; ++i) {
        if (!(scores[i] > 0.0)) continue;
        if (hits.size() < k) {
            hits.push_back(i);
            std::push_heap(hits.begin(), hits.end(), better);
        } else if (better(i, hits.front())) {
            std::pop_heap(hits.begin(), hits.end(), better);
            hits.back() = i;
            std::push_heap(hits.begin(), hits.end(), better);
        }
    }
    std::sort_heap(hits.begin(), hits.end(), better);
    const size_t keep = hits.size();

    std::vector<Bm25SearchResult> out;
    out.reserve(keep);
    for (size_t j = 0; j < keep; ++j) {
        const Bm25Chunk& c = index.chunks[hits[j]];
        out.push_back({std::string(c.path), std::string(c.content), size_t{c.first_line} + 1, size_t{c.first_line} + c.line_count, scores[hits[j]]});
    }
    return out;
}

}  // namespace velsor::bm25
