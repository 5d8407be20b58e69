// Opening below a held folder, with openat2 and with the walk older kernels get:
// the same entries open and the same ones fail, for the same reasons.

#include "util/open_beneath.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

using namespace velsor;

namespace {

TEST(OpenBeneath, BothWaysOpenPlainPathsAndRefuseLinksAndClimbs) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velsor-beneath-XXXXXX").native();
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "ws/sub");
    std::filesystem::create_directories(root / "outside");
    std::ofstream(root / "ws/sub/a.txt") << "a";
    std::ofstream(root / "outside/b.txt") << "b";
    std::filesystem::create_directory_symlink(root / "outside", root / "ws/out");
    std::filesystem::create_directory_symlink("sub", root / "ws/near");  // stays inside, still a link
    std::filesystem::create_symlink("sub/a.txt", root / "ws/alias.txt");
    UniqueFd ws(::open((root / "ws").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(ws);

    const std::pair<const char*, int> cases[] = {
        {"sub/a.txt", 0},       {"./sub//a.txt", 0}, {"", 0},
        {"out/b.txt", ELOOP},   {"near/a.txt", ELOOP}, {"alias.txt", ELOOP},
        {"../ws/sub/a.txt", EXDEV}, {"sub/none", ENOENT}, {"sub/a.txt/x", ENOTDIR},
    };
    for (BeneathWay way : {BeneathWay::Best, BeneathWay::Walk}) {
        for (const auto& [path, error] : cases) {
            auto opened = open_beneath(ws.get(), path, O_RDONLY, 0, way);
            EXPECT_EQ(opened ? 0 : opened.error(), error) << path << (way == BeneathWay::Walk ? " (walk)" : "");
        }
    }

    // Folders made on the way, never through a link.
    auto made = make_folders_beneath(ws.get(), "new/deeper");
    ASSERT_TRUE(made);
    EXPECT_TRUE(std::filesystem::is_directory(root / "ws/new/deeper"));
    auto through = make_folders_beneath(ws.get(), "out/planted");
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error(), ELOOP);
    EXPECT_FALSE(std::filesystem::exists(root / "outside/planted"));
    std::filesystem::remove_all(root);
}

}  // namespace
