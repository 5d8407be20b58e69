// The file tools open what they checked: a second writer swapping a folder of
// the workspace for a link to an outside folder, over and over, never makes
// read_file return the outside file's text nor write_file create a file there.

#include "ai/tools/file_tools.hpp"
#include "ai/tools/workspace_path.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <stdio.h>

namespace velsor::ai::tools {
namespace {

using namespace testing;

TEST(OpenedAsChecked, AFolderSwappedForALinkOutsideIsNeverReadOrWrittenThrough) {
    TempDir root;
    const std::filesystem::path ws = root.path() / "ws", outside = root.path() / "outside";
    write_bytes(ws / "docs" / "f.txt", "inside\n");
    write_bytes(outside / "f.txt", "OUTSIDE\n");
    std::filesystem::create_directory_symlink(outside, ws / "swap");

    std::atomic<bool> stop{false};
    std::atomic<size_t> swaps{0};
    std::thread swapper([&] {
        const int dir = ::open(ws.c_str(), O_RDONLY | O_DIRECTORY);
        while (!stop.load()) {
            // "docs" is the folder one moment and the link to the outside the next.
            if (::renameat2(dir, "docs", dir, "swap", RENAME_EXCHANGE) == 0) ++swaps;
        }
        ::close(dir);
    });

    // Each read gets the file inside, the refusal of a path that resolved
    // outside, or the error of a path that changed after its check.
    const std::string denied = access_denied("docs/f.txt");
    size_t read_inside = 0, writes_done = 0;
    std::vector<std::string> wrong;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = read_file_tool(json{{"path", "docs/f.txt"}}, ws.native());
        if (text == "inside\n") ++read_inside;
        else if (text != denied && text.find("changed after it was checked") == std::string::npos) wrong.push_back(text);
        if (i % 4 == 0) {
            const std::string name = "docs/new" + std::to_string(i) + ".txt";
            writes_done += write_file_tool(json{{"path", name}, {"content", "x"}}, ws.native()).starts_with("File written");
        }
    }
    stop = true;
    swapper.join();

    EXPECT_TRUE(wrong.empty()) << wrong.size() << " reads answered otherwise, first: " << wrong.front();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1) << "a file was created outside";
    EXPECT_GT(swaps.load(), 100u) << "the swapper barely ran";
    EXPECT_GT(read_inside, 0u) << "no read got through at all";
    EXPECT_GT(writes_done, 0u) << "no write got through at all";
}

}  // namespace
}  // namespace velsor::ai::tools
