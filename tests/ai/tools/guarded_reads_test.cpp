// Every tool that reads a file of the workspace refuses what read_file
// refuses: a credential store (by name or through a link) and a file past
// 10 MB.

#include "ai/tools/file_tools.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace velsor::ai::tools {
namespace {

using namespace testing;

TEST(GuardedReads, EveryReadingToolRefusesWhatReadFileRefuses) {
    Workspace w;
    w.put(".ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    w.put("etc/passwd.md", "root PRIVATE\n");
    w.put("notes.md", "nothing PRIVATE here\n");
    w.put("a.txt", "a\n");
    std::filesystem::create_symlink(".ssh/id_ed25519", w.at("key.txt"));
    std::filesystem::create_symlink(".ssh", w.at("keys"));
    w.put("big.txt", "");
    ASSERT_EQ(::truncate(w.at("big.txt").c_str(), 10'485'761), 0);
    const std::string key = w.at(".ssh/id_ed25519");
    const std::string big = w.at("big.txt");
    const json one_delete = json::array({{{"action", "delete"}, {"line_start", 1}, {"line_end", 1}}});

    const std::pair<std::string, std::string> cases[] = {
        {read_file_tool(json{{"path", ".ssh/id_ed25519"}}, w.cwd()), "Error: Permission denied"},
        {read_file_tool(json{{"path", "key.txt"}}, w.cwd()), "Error: Permission denied"},
        {read_file_tool(json{{"path", "big.txt"}}, w.cwd()), "Error: File too large (over 10MB)"},
        {diff_files_tool(json{{"path_a", ".ssh/id_ed25519"}, {"path_b", "a.txt"}}, w.cwd(), w.at("snaps")),
         "Failed to read " + key + ": Permission denied"},
        {diff_files_tool(json{{"path_a", "a.txt"}, {"path_b", "key.txt"}}, w.cwd(), w.at("snaps")),
         "Failed to read " + key + ": Permission denied"},
        {diff_files_tool(json{{"path_a", "a.txt"}, {"path_b", "big.txt"}}, w.cwd(), w.at("snaps")),
         "Failed to read " + big + ": File too large (over 10MB)"},
        {edit_file_tool(json{{"path", "big.txt"}, {"edits", one_delete}}, w.cwd()),
         "Failed to read file: File too large (over 10MB)"},
        {grep_files_tool(json{{"dir", "keys"}, {"pattern", "PRIVATE"}}, w.cwd()), "Error: Permission denied"},
        {grep_files_tool(json{{"dir", "."}, {"pattern", "PRIVATE"}}, w.cwd()), "notes.md:1: nothing PRIVATE here"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
    EXPECT_EQ(w.get("big.txt").size(), 10'485'761u) << "a refused edit leaves the file as it was";
}

}  // namespace
}  // namespace velsor::ai::tools
