// Moving an unreadable file aside: a fresh name each time, the parser's quote
// of the text kept out of the log line, and every move told.

#include "util/json_text.hpp"
#include "util/set_aside.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace velsor {
namespace {

namespace fs = std::filesystem;

TEST(SetAside, EachMoveGetsAFreshNameIsToldAndQuotesNoText) {
    test::TempDir dir;
    const fs::path file = fs::path(dir.path()) / "settings.json";
    const auto noon = std::chrono::system_clock::from_time_t(1700000000);
    std::vector<SetAsideFile> told;
    on_file_set_aside([&](const SetAsideFile& moved) { told.push_back(moved); });

    const std::string secret = R"({"token": "sk-live-0123456789)";  // cut short
    auto why = json_text::parse_value(secret);
    ASSERT_FALSE(why);
    ASSERT_NE(why.error().find("sk-live"), std::string::npos) << "the parser quotes the text: " << why.error();
    for (int i = 0; i < 2; ++i) {
        std::ofstream(file) << secret;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(set_aside_unreadable(file, why.error(), "settings", noon));
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(line.starts_with("[settings] " + file.string() + " could not be read (")) << line;
        EXPECT_EQ(line.find("sk-live"), std::string::npos) << line;
        EXPECT_NE(line.find("at line 1 column"), std::string::npos) << line;
    }
    on_file_set_aside(nullptr);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].kept_as, fs::path(dir.path()) / "settings.json.corrupt-20231114T221320Z");
    EXPECT_EQ(told[1].kept_as, fs::path(dir.path()) / "settings.json.corrupt-20231114T221320Z-1");
    EXPECT_EQ(test::read_whole_file(told[1].kept_as), secret);
    auto all = set_aside_files();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].file, file);

    // A file that cannot be moved stays where it is, with the reason.
    auto refused = set_aside_unreadable(fs::path(dir.path()) / "missing.json", "x", "settings", noon);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "No such file or directory");
    EXPECT_EQ(set_aside_files().size(), 2u);
}

}  // namespace
}  // namespace velsor
