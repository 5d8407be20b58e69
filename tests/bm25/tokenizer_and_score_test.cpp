// The tokenizer's terms and the exact BM25 scores.

#include "bm25/knowledge_search.hpp"
#include "bm25/tokenizer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace velsor::bm25 {
namespace {

using Terms = std::vector<std::string>;

TEST(Tokenizer, TermsOfMixedText) {
    struct Case {
        const char* text;
        Terms terms;
    };
    const Case cases[] = {
        {"Hello, World_2x", {"hello", "world_2x"}},
        {"a-b.c", {"a", "b", "c"}},
        {"你好\u3002世界", {"你好", "\u3002", "世界"}},
        {"你好\uFF0C世界", {"你好", "世界"}},
        {"「引用」", {"\u300C", "引用", "\u300D"}},
        {"Café Ñandú", {"café", "ñandú"}},
        {"हेलो दुनिया", {"हेलो", "दुनिया"}},
        {"สวัสดีครับ", {"สวัสดีครับ"}},
        {"ΟΔΟΣ Σ", {"οδος", "σ"}},
        {"Ⅻ ½ ٣", {"ⅻ", "½", "٣"}},
        {"  ...!!  ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokenize(c.text), c.terms) << c.text;
}

Bm25Index index_of(std::vector<std::pair<std::string, std::string>> chunks) {
    Bm25Index index;
    Postings::Builder postings;
    uint64_t total = 0;
    for (auto& [path, content] : chunks) {
        auto terms = tokenize(content);
        std::map<std::string, uint32_t> counts;
        for (const auto& t : terms) ++counts[t];
        for (const auto& [t, n] : counts) postings.add(postings.intern(t), n);
        postings.close_chunk();
        index.texts.push_back(std::make_unique<const IndexText>(content));
        index.chunks.push_back({path, *index.texts.back(), 0, 1, static_cast<uint32_t>(terms.size())});
        total += terms.size();
    }
    index.postings = postings.finish();
    index.avg_chunk_len = static_cast<double>(total) / static_cast<double>(index.chunks.size());
    return index;
}

TEST(Bm25Score, WorkedExampleToTheBit) {
    Bm25Index index = index_of({{"a.md", "alpha alpha beta"}, {"b.md", "gamma"}});
    auto one = bm25_score(index, "alpha", 5);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].path, "a.md");
    EXPECT_EQ(one[0].score, 0.8355746834147286);
    auto twice = bm25_score(index, "ALPHA alpha", 5);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].score, 0.8355746834147286 * 2);
    EXPECT_TRUE(bm25_score(index, "delta", 5).empty());
    EXPECT_TRUE(bm25_score(index, "!!", 5).empty());
    EXPECT_TRUE(bm25_score(index, "alpha", 0).empty());
    EXPECT_TRUE(bm25_score(Bm25Index{}, "alpha", 5).empty());
}

TEST(Bm25Score, EqualScoresKeepChunkOrderAndKCutsAfterRanking) {
    // Chunks 1, 3, 4 tie; chunk 2 scores higher (two occurrences); everything holds "common".
    Bm25Index index = index_of({{"0", "common other"},
                                {"1", "common key"},
                                {"2", "common key key"},
                                {"3", "common key"},
                                {"4", "common key"}});
    auto hits = bm25_score(index, "key", 3);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].path, "2");
    EXPECT_EQ(hits[1].path, "1");
    EXPECT_EQ(hits[2].path, "3");
    auto all = bm25_score(index, "common", 10);
    ASSERT_EQ(all.size(), 5u);
    for (const auto& h : all) EXPECT_GT(h.score, 0.0);
}

}  // namespace
}  // namespace velsor::bm25
