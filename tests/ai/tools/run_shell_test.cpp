#include "ai/tools/run_shell.hpp"

#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace velsor::ai::tools {
namespace {

using testing::Asker;
using testing::TempDir;
using nlohmann::json;

TEST(RunShell, ReportsOutputsAndExitCodesOfARealShell) {
    TempDir w;
    Asker never{ShellAnswer::Denied};
    auto run = [&](const std::string& command) { return run_shell_command(command, w.path().native()); };
    EXPECT_EQ(run("echo x; echo y >&2; exit 1"), "Command failed (exit code: 1):\nx\ny\n");
    EXPECT_EQ(run("echo oops >&2"), "\n[stderr]: oops\n");
    EXPECT_EQ(run("pwd"), w.path().native() + "\n");
    EXPECT_EQ(run("true"), "(command completed successfully, no output)");
    EXPECT_EQ(run("echo caf\xc3"), "caf\xEF\xBF\xBD\n");
    EXPECT_EQ(run_shell_tool(json{{"command", " rm -f x "}}, w.path().native(), never.callback()),
              "Command blocked for security: ' rm -f x '. This command is not allowed.");
    EXPECT_EQ(run_shell_tool(json{{"command", "ls"}}, w.path().native(), never.callback()),
              "(command completed successfully, no output)");
    EXPECT_TRUE(never.asked.empty());
}

TEST(RunShell, TimeOutsAndSignalDeaths) {
    TempDir w;
    EXPECT_EQ(run_shell_command("sleep 5", w.path().native(), std::chrono::milliseconds(200)),
              "Command timed out (30s limit). Process terminated.");
    EXPECT_EQ(run_shell_command("echo a; exec /bin/sh -c 'kill -TERM $$'", w.path().native()),
              "Command failed (exit code: 143):\na\n");
    EXPECT_EQ(run_shell_command("exec /bin/sh -c 'kill -KILL $$'", w.path().native()),
              "Command failed (exit code: 137):\n");
}

TEST(RunShell, RiskyCommandsRunOnlyWhenTheUserAllows) {
    TempDir w;
    const std::string command = "touch made.txt";
    const std::pair<ShellAnswer, std::optional<std::string>> cases[] = {
        {ShellAnswer::Denied, "Command denied by user."},
        {ShellAnswer::Closed, "Confirmation channel closed unexpectedly."},
        {ShellAnswer::TimedOut, "Command confirmation timed out (60s). Command not executed."},
        {ShellAnswer::Approved, "(command completed successfully, no output)"},
    };
    for (const auto& [answer, expected] : cases) {
        Asker asker{answer};
        EXPECT_EQ(run_shell_tool(json{{"command", command}}, w.path().native(), asker.callback()), expected);
        EXPECT_EQ(asker.asked, std::vector<std::string>{command});
        EXPECT_EQ(std::filesystem::exists(w.path() / "made.txt"), answer == ShellAnswer::Approved);
    }
}

TEST(RunShell, RefusesBeforeRatingWithoutACommandOrAWorkspace) {
    TempDir w;
    Asker asker{ShellAnswer::Approved};
    EXPECT_EQ(run_shell_tool(json{{"command", ""}}, w.path().native(), asker.callback()), "No command provided.");
    EXPECT_EQ(run_shell_tool(json{{"command", 5}}, w.path().native(), asker.callback()), "No command provided.");
    EXPECT_EQ(run_shell_tool(json(), w.path().native(), asker.callback()), "No command provided.");
    EXPECT_EQ(run_shell_tool(json{{"command", "rm -rf /"}}, "", asker.callback()),
              "No workspace directory is open. Open a directory first before running shell commands.");
    EXPECT_TRUE(asker.asked.empty());
}

TEST(RunShell, KeepsAtMostTheCapOfEachStream) {
    TempDir w;
    const std::string text = run_shell_command("head -c 5000000 /dev/zero | tr '\\0' a", w.path().native());
    EXPECT_EQ(text.substr(0, 3), "aaa");
    EXPECT_EQ(text, std::string(kToolOutputCap, 'a') + "\n[output cut at 4194304 bytes]\n");
}

}  // namespace
}  // namespace velsor::ai::tools
