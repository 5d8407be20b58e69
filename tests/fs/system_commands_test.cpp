/*
 * Tests the two commands that act through the desktop shell: choosing a folder or file to open,
 * and handing a link to the system. A scripted shell stands in for the real one, so no window
 * appears and nothing is launched. Each test loads the answers, runs the command, then compares
 * both its result and what the shell was asked to do.
 */
#include "fs/fs_commands.hpp"
#include "shell/shell.hpp"
#include "fs_test_support.hpp"
#include "util/utf8.hpp"

#include <deque>

namespace velsor::fs {
namespace {

// A shell that answers dialogs from a script and records what it was asked.
class ScriptedShell : public shell::Shell {
public:
    // Used from the front, one per dialog; nullopt means the user cancelled.
    std::deque<std::optional<std::vector<std::string>>> answers;
    std::vector<shell::OpenDialogOptions> asked;
    std::vector<std::string> opened;

    void emit_json(const std::string&, std::string) override {}
    std::optional<std::vector<std::string>> open_dialog(const shell::OpenDialogOptions& options) override {
        asked.push_back(options);
        // With the script used up, every further dialog counts as cancelled, so an unplanned one
        // shows up in asked and does not crash the test.
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> save_dialog(const shell::SaveDialogOptions&) override { return std::nullopt; }
    void message_dialog(const std::string&, const std::string&, shell::MessageKind) override {}
    bool ask_dialog(const std::string&, const std::string&) override { return false; }
    bool confirm_dialog(const std::string&, const std::string&) override { return false; }
    std::expected<void, std::string> set_menu(shell::MenuModel, std::function<void(const std::string&)>) override { return {}; }
    std::expected<void, std::string> open_with_system(const std::string& target) override {
        // Only records the target, which lets tests tell a refused link from one passed on.
        opened.push_back(target);
        return {};
    }
    void request_exit(int) override {}
    void restart() override {}
    bool headless() const override { return true; }
};

TEST(OpenFileOrDir, FolderFirstThenFileWithItsFilters) {
    ScriptedShell chose_folder;
    chose_folder.answers = {std::vector<std::string>{"/work/notes"}};
    EXPECT_EQ(open_file_or_dir(chose_folder).value(), "/work/notes");
    // A chosen folder ends it: the file dialog is never shown.
    ASSERT_EQ(chose_folder.asked.size(), 1u);
    EXPECT_TRUE(chose_folder.asked[0].directory);
    EXPECT_EQ(chose_folder.asked[0].title, "Open Folder");

    ScriptedShell chose_file;
    // Cancelling the folder dialog is what leads to the file dialog.
    chose_file.answers = {std::nullopt, std::vector<std::string>{"/work/a.md"}};
    EXPECT_EQ(open_file_or_dir(chose_file).value(), "/work/a.md");
    ASSERT_EQ(chose_file.asked.size(), 2u);
    const auto& picker = chose_file.asked[1];
    EXPECT_EQ(picker.title, "Open File");
    EXPECT_FALSE(picker.directory);
    ASSERT_EQ(picker.filters.size(), 3u);
    EXPECT_EQ(picker.filters[0].name, "Markdown");
    EXPECT_EQ(picker.filters[0].extensions, (std::vector<std::string>{"md", "markdown", "mdown", "mkd"}));
    EXPECT_EQ(picker.filters[1].name, "Text");
    EXPECT_EQ(picker.filters[2].name, "All Files");
    EXPECT_EQ(picker.filters[2].extensions, std::vector<std::string>{"*"});

    ScriptedShell cancelled;
    // Cancelling both is a normal outcome, given as JSON null and not as an error.
    EXPECT_EQ(open_file_or_dir(cancelled).value(), Json(nullptr));
    EXPECT_EQ(cancelled.asked.size(), 2u);
}

// "caf\xE9" read with U+FFFD would be "caf\uFFFD", another entry's real name.
TEST(OpenFileOrDir, RefusesANameThatIsNotUtf8RatherThanOpenItsLookAlike) {
    using Answer = std::optional<std::vector<std::string>>;
    // E9 opens a three-byte UTF-8 sequence, but no continuation bytes follow, so the name is
    // invalid. The folder and file dialogs are both covered, as each passes its answer on.
    const std::vector<Answer> folder_chosen{std::vector<std::string>{"/work/dir\xE9"}};
    const std::vector<Answer> file_chosen{std::nullopt, std::vector<std::string>{"/work/caf\xE9.md"}};
    for (const auto& answers : {folder_chosen, file_chosen}) {
        ScriptedShell shell;
        shell.answers.assign(answers.begin(), answers.end());
        auto opened = open_file_or_dir(shell);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), velsor::utf8::kNameNotUtf8);
    }
    ScriptedShell look_alike;
    // EF BF BD is U+FFFD properly encoded. A name that really contains it is valid and must come
    // back unchanged.
    look_alike.answers = {std::vector<std::string>{"/work/caf\xEF\xBF\xBD.md"}};
    EXPECT_EQ(open_file_or_dir(look_alike).value(), "/work/caf\xEF\xBF\xBD.md");
}

TEST(OpenExternalUrl, OnlyWebAndMailSchemesReachTheSystem) {
    struct Case { std::string url; bool opened; };
    const Case cases[] = {
        {"https://example.org/a?b", true}, {"HTTP://example.org", true}, {"mailto:me@example.org", true},
        {"file:///etc/passwd", false}, {"/usr/bin/xterm", false}, {"javascript:alert(1)", false},
        {"-https://x", false}, {"https://x\n--help", false}, {"", false}, {"httpsx://x", false},
    };
    // A fresh shell per case keeps the count of opened targets to that case. Upper-case HTTP
    // passes, while "httpsx" shows that a scheme must match whole and not just begin alike. The
    // link with a line break is refused despite its good scheme, so the scheme alone does not
    // decide.
    for (const Case& c : cases) {
        ScriptedShell shell;
        auto result = open_external_url(shell, c.url);
        EXPECT_EQ(result.has_value(), c.opened) << c.url;
        // A refusal must also leave the shell untouched, not merely return an error.
        EXPECT_EQ(shell.opened.size(), c.opened ? 1u : 0u) << c.url;
    }
}

}  // namespace
}  // namespace velsor::fs
