// The file tools open what they checked: a second writer swapping a folder of
// the workspace for a link to an outside folder, over and over, never makes a
// tool answer with what the outside folder holds nor write anything there.

#include "ai/tools/file_tools.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <stdio.h>

namespace velsor::ai::tools {
namespace {

using namespace testing;

// What a tool answers for a path below "docs": `inside` marks an answer from
// the workspace's own folder, `outside` one from the folder the link leads to.
struct ReadingCase {
    const char* tool;
    std::function<std::string(const std::string& cwd)> call;
    std::string inside;
    std::string outside;
};

const ReadingCase kReadingCases[] = {
    {"read_file", [](const std::string& cwd) { return read_file_tool(json{{"path", "docs/f.txt"}}, cwd); }, "inside",
     "OUTSIDE"},
    {"grep_files",
     [](const std::string& cwd) { return grep_files_tool(json{{"dir", "docs"}, {"pattern", "side"}}, cwd); },
     "f.txt:1: inside", "OUTSIDE"},
    {"search_files",
     [](const std::string& cwd) { return search_files_tool(json{{"dir", "docs"}, {"query", ".txt"}}, cwd); }, "f.txt",
     "leak.txt"},
    {"list_directory", [](const std::string& cwd) { return list_directory_tool(json{{"path", "docs"}}, cwd); },
     "f.txt", "leak.txt"},
    {"file_info", [](const std::string& cwd) { return file_info_tool(json{{"path", "docs/f.txt"}}, cwd); },
     "(7 bytes)", "(8 bytes)"},
    {"diff_files",
     [](const std::string& cwd) {
         return diff_files_tool(json{{"path_a", "docs/f.txt"}, {"path_b", "more.txt"}}, cwd, cwd + "/no-snapshots");
     },
     "+more", "OUTSIDE"},
};

class OpenedAsChecked : public ::testing::Test {
protected:
    void SetUp() override {
        write_bytes(ws / "docs" / "f.txt", "inside\n");
        write_bytes(ws / "more.txt", "inside\nmore\n");
        write_bytes(outside / "f.txt", "OUTSIDE\n");
        write_bytes(outside / "leak.txt", "OUTSIDE\n");
        std::filesystem::create_directory_symlink(outside, ws / "swap");
        swapper = std::thread([this] {
            const int dir = ::open(ws.c_str(), O_RDONLY | O_DIRECTORY);
            while (!stop.load()) {
                // "docs" is the folder one moment and the link to the outside the next.
                if (::renameat2(dir, "docs", dir, "swap", RENAME_EXCHANGE) == 0) ++swaps;
            }
            ::close(dir);
        });
    }

    void TearDown() override {
        stop = true;
        swapper.join();
        EXPECT_GT(swaps.load(), 100u) << "the swapper barely ran";
    }

    TempDir root;
    const std::filesystem::path ws = root.path() / "ws", outside = root.path() / "outside";
    std::atomic<bool> stop{false};
    std::atomic<size_t> swaps{0};
    std::thread swapper;
};

TEST_F(OpenedAsChecked, NoReadingToolAnswersFromTheFolderALinkLeadsTo) {
    for (const ReadingCase& c : kReadingCases) {
        size_t inside = 0, leaked = 0;
        std::string first_leak;
        for (int i = 0; i < 2000; ++i) {
            const std::string text = c.call(ws.native());
            if (text.find(c.outside) != std::string::npos) {
                if (leaked++ == 0) first_leak = text;
            } else if (text.find(c.inside) != std::string::npos) {
                ++inside;
            }
        }
        EXPECT_EQ(leaked, 0u) << c.tool << " answered from outside " << leaked << " times, first:\n" << first_leak;
        EXPECT_GT(inside, 0u) << c.tool << " never got through at all";
    }
}

TEST_F(OpenedAsChecked, NoWritingToolWritesIntoTheFolderALinkLeadsTo) {
    const json same_line = json::array({{{"action", "replace"}, {"line_start", 1}, {"line_end", 1}, {"content", "x"}}});
    size_t written = 0, edited = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "docs/new" + std::to_string(i) + ".txt";
        written += write_file_tool(json{{"path", name}, {"content", "x"}}, ws.native()).starts_with("File written");
        edited += edit_file_tool(json{{"path", "docs/f.txt"}, {"edits", same_line}}, ws.native()).starts_with("File edited");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 2) << "a file was created outside";
    EXPECT_EQ(read_bytes(outside / "f.txt"), "OUTSIDE\n") << "the outside file was edited";
    EXPECT_GT(written, 0u) << "no write got through at all";
    EXPECT_GT(edited, 0u) << "no edit got through at all";
}

}  // namespace
}  // namespace velsor::ai::tools
