// The index build against a count made afresh from each chunk's own terms.

#include "bm25/tokenizer.hpp"
#include "bm25/workspace_index.hpp"
#include "util/text_case.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace velsor::bm25 {
namespace {

namespace fs = std::filesystem;

TEST(IndexLowering, SameAsTheTokenizersOwn) {
    const char* cases[] = {
        "",
        "Plain ASCII, With CAPS_and_digits 42",
        "ΟΔΟΣ Σ ΑΣ.Β ΑΣ1 Σ",              // final sigma depends on what follows
        "İstanbul ǅemal ẞtraße",          // growth and title case
        "ΑΣ\u0301 Ⓐ ﬃ Ⅻ",                // combining mark, circled and ligature letters
        "数据索引\u3002「引用」 Café",
        "emoji 😀 and 𐐀 (Deseret capital)",
        "\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0",  // grows past its slack
    };
    std::string out = "left over from an earlier call";
    for (const char* text : cases) {
        lower_into(text, out);
        EXPECT_EQ(out, unicode_lower(text)) << text;
    }
}

class IndexBuild : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() / ("velsor-index-build-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(root); }
    void TearDown() override { fs::remove_all(root); }

    fs::path write(const std::string& name, const std::string& text) {
        fs::path path = root / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// Enough distinct terms that the build's term table grows several times, with
// terms that recur across chunks and files and differ only by case or script.
TEST_F(IndexBuild, PostingsMatchEachChunksOwnTerms) {
    // Files stay under the reader's size limit.
    std::vector<fs::path> files;
    for (int file = 0; file < 3; ++file) {
        std::string text;
        for (int line = file * 1000; line < (file + 1) * 1000; ++line) {
            for (int k = 0; k < 30; ++k) text += "t" + std::to_string(line * 30 + k) + (k % 7 == 0 ? " Common " : " ");
            text += line % 5 == 0 ? "ΟΔΟΣ 数据\u3002索引\r\n" : "\n";
        }
        files.push_back(write("part" + std::to_string(file) + ".md", text));
    }
    std::string small;
    for (int line = 0; line < 200; ++line) small += "T" + std::to_string(line * 13) + " common COMMON οδος\n";
    files.push_back(write("b.txt", small));
    files.push_back(write("empty.md", "\n\n"));

    Bm25Index index = build_index(root, files);

    std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> expected;
    uint64_t total = 0;
    for (uint32_t chunk = 0; chunk < index.chunks.size(); ++chunk) {
        std::map<std::string, uint32_t> counts;
        auto terms = tokenize(index.chunks[chunk].content);
        for (const auto& term : terms) ++counts[term];
        for (const auto& [term, n] : counts) expected[term].emplace_back(chunk, n);
        EXPECT_EQ(index.chunks[chunk].token_count, terms.size());
        total += terms.size();
    }
    ASSERT_GT(expected.size(), 90'000u);
    ASSERT_EQ(index.postings.size(), expected.size());
    for (const auto& [term, want] : expected) {
        auto it = index.postings.find(term);
        ASSERT_NE(it, index.postings.end()) << term;
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const Posting& p : it->second) got.emplace_back(p.chunk, p.frequency);
        ASSERT_EQ(got, want) << term;
    }
    EXPECT_EQ(index.chunks.front().path, "part0.md");
    EXPECT_EQ(index.chunks.back().path, "b.txt");
    EXPECT_DOUBLE_EQ(index.avg_chunk_len, static_cast<double>(total) / static_cast<double>(index.chunks.size()));
}

}  // namespace
}  // namespace velsor::bm25
