// The index build against a count made afresh from each chunk's own terms.

#include "bm25/tokenizer.hpp"
#include "bm25/workspace_index.hpp"
#include "util/text_case.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>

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

// Each chunk's postings and token count against a count made afresh from its
// own terms, and its content against its file's lines (CRs dropped).
void expect_postings_match_each_chunk(const Bm25Index& index, const fs::path& root) {
    std::unordered_map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> expected;
    uint64_t total = 0;
    for (uint32_t chunk = 0; chunk < index.chunks.size(); ++chunk) {
        const Bm25Chunk& c = index.chunks[chunk];
        std::ifstream in(root / c.path, std::ios::binary);
        std::string line, joined;
        for (uint32_t n = 0; n < c.first_line + c.line_count && std::getline(in, line); ++n) {
            if (n < c.first_line) continue;
            if (line.ends_with('\r')) line.pop_back();
            if (n > c.first_line) joined += '\n';
            joined += line;
        }
        ASSERT_EQ(c.content, joined) << c.path << " from line " << c.first_line;
        std::map<std::string, uint32_t> counts;
        auto terms = tokenize(c.content);
        for (const auto& term : terms) ++counts[term];
        for (const auto& [term, n] : counts) expected[term].emplace_back(chunk, n);
        EXPECT_EQ(c.token_count, terms.size());
        total += terms.size();
    }
    ASSERT_EQ(index.postings.size(), expected.size());
    for (const auto& [term, want] : expected) {
        auto it = index.postings.find(term);
        ASSERT_NE(it, index.postings.end()) << term;
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const Posting& p : it->second) got.emplace_back(p.chunk, p.frequency);
        ASSERT_EQ(got, want) << term;
    }
    EXPECT_DOUBLE_EQ(index.avg_chunk_len, static_cast<double>(total) / static_cast<double>(index.chunks.size()));
}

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
    files.push_back(write("marks.md", "!!\r\n...\r\n"));  // chunks without a term are not kept

    Bm25Index index = build_index(root, files, UINT64_MAX);

    ASSERT_GT(index.postings.size(), 90'000u);
    expect_postings_match_each_chunk(index, root);
    EXPECT_EQ(index.chunks.front().path, "part0.md");
    EXPECT_EQ(index.chunks.back().path, "b.txt");
}

// More (chunk, term) pairs than the build gathers in one block (about a
// million), so that blocks fill up in the middle of a file and of a chunk.
TEST_F(IndexBuild, PostingsSurviveTheirBlocksFillingUp) {
    std::vector<fs::path> files;
    for (int file = 0; file < 30; ++file) {
        std::string text;
        for (int line = 0; text.size() < 400'000; ++line) {
            for (int k = 0; k < 16; ++k) text += "w" + std::to_string(file) + "x" + std::to_string(line * 16 + k) + " ";
            text += "again again w" + std::to_string(line % 40) + (line % 3 == 0 ? "\r\n" : "\n");
        }
        files.push_back(write("f" + std::to_string(file) + ".md", text));
    }

    Bm25Index index = build_index(root, files, UINT64_MAX);

    ASSERT_GT(index.chunks.size() * 16 * 30, size_t{1} << 20);
    expect_postings_match_each_chunk(index, root);
}

// A folder of distinct ids takes several times its text in the index: the
// build takes files while what it holds stays under the budget, then stops
// and says so; a budget the folder fits in takes every file.
TEST_F(IndexBuild, StopsAtItsMemoryBudgetAndSaysHowFarItGot) {
    std::vector<fs::path> files;
    for (int file = 0; file < 40; ++file) {
        std::string text;
        for (int id = 0; text.size() < 100'000; ++id) text += "id" + std::to_string(file * 1'000'000 + id) + (id % 8 ? " " : "\n");
        files.push_back(write("f" + std::to_string(file) + ".md", text));
    }
    const Bm25Index whole = build_index(root, files, UINT64_MAX);
    EXPECT_EQ(whole.indexed_files, files.size());
    EXPECT_FALSE(whole.stopped_at_budget);

    constexpr uint64_t kBudget = 16 << 20;
    const Bm25Index bounded = build_index(root, files, kBudget);
    EXPECT_TRUE(bounded.stopped_at_budget);
    EXPECT_GT(bounded.indexed_files, 0u);
    EXPECT_LT(bounded.indexed_files, files.size());
    EXPECT_EQ(bounded.chunks.back().path, "f" + std::to_string(bounded.indexed_files - 1) + ".md");
    expect_postings_match_each_chunk(bounded, root);
    // What it holds passed the budget by one file's worth at most.
    size_t held = 0;
    for (const auto& text : bounded.texts) held += text->size();
    EXPECT_LT(held, kBudget);
}

// What the walk found is read as it stands then: a folder swapped for a link
// to an outside folder since is passed over, not read through the link; and a
// name that is not UTF-8 is left out, as its path would show U+FFFD and name
// a neighbour that has that U+FFFD for real.
TEST_F(IndexBuild, ReadsNoFileThroughALinkNorUnderANameThatIsNotUtf8) {
    const fs::path outside = root.string() + "-outside";
    fs::create_directories(root / "docs");
    fs::create_directories(outside);
    std::ofstream(outside / "f.md") << "outside\n";
    write("docs/f.md", "inside\n");
    write("caf\xE9.md", "latin\n");
    write("caf\xEF\xBF\xBD.md", "real\n");
    std::vector<fs::path> files;
    collect_index_files(root, 0, files);
    fs::remove_all(root / "docs");
    fs::create_directory_symlink(outside, root / "docs");

    const Bm25Index index = build_index(root, files, UINT64_MAX);
    fs::remove_all(outside);

    std::vector<std::string> indexed;
    for (const Bm25Chunk& chunk : index.chunks) indexed.push_back(std::string(chunk.path) + ": " + std::string(chunk.content));
    std::sort(indexed.begin(), indexed.end());
    EXPECT_EQ(indexed, (std::vector<std::string>{"caf\xEF\xBF\xBD.md: real"}));
}

}  // namespace
}  // namespace velsor::bm25
