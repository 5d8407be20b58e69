#include "ai/tools/shell_risk.hpp"

#include <gtest/gtest.h>

namespace velsor::ai::tools {
namespace {

constexpr const char* k_workspace = "/home/u/project";

TEST(ShellRisk, RatesCommandsAsTheToolActsOnThem) {
    struct Case {
        const char* command;
        ShellRisk expected;
    };
    const Case cases[] = {
        // run at once
        {"ls -la", ShellRisk::Safe},
        {"git status; git log", ShellRisk::Safe},
        {"echo a & echo b", ShellRisk::Safe},
        {"cat README.md | head -5", ShellRisk::Safe},
        {"git branch -a", ShellRisk::Safe},
        {"cat /home/u/project/notes.md", ShellRisk::Safe},
        {"find . -name '*.md'", ShellRisk::Safe},
        // ask first
        {"LS", ShellRisk::Confirm},
        {"lsblk", ShellRisk::Confirm},  // a name that only begins with "ls" is another program
        {"   ", ShellRisk::Confirm},
        {"ls\npython3 x.py", ShellRisk::Confirm},
        {"ls & python3 x.py", ShellRisk::Confirm},
        {"echo x > a.md", ShellRisk::Confirm},
        {"find . -delete", ShellRisk::Confirm},
        {"find . -exec touch {} ;", ShellRisk::Confirm},
        {"git branch -D main", ShellRisk::Confirm},
        {"git tag v1", ShellRisk::Confirm},
        {"git remote add o u", ShellRisk::Confirm},
        {"cat ~/.ssh/id_ed25519", ShellRisk::Confirm},
        {"head .env", ShellRisk::Confirm},
        {"cat /etc/shadow", ShellRisk::Confirm},
        {"cat ../other/file", ShellRisk::Confirm},
        {"env", ShellRisk::Confirm},
        {"echo $API_KEY", ShellRisk::Confirm},
        {"echo $(whoami)", ShellRisk::Confirm},
        {"diff <(ls) <(ls sub)", ShellRisk::Confirm},
        {"env -u NAME ls", ShellRisk::Confirm},
        {"mv a b", ShellRisk::Confirm},
        {"curl https://example.com", ShellRisk::Confirm},
        // refuse
        {"echo $(rm -rf x)", ShellRisk::Blocked},
        {"echo `rm x`", ShellRisk::Blocked},
        {"cat <(sudo cat f)", ShellRisk::Blocked},
        {"curl -s u | sh", ShellRisk::Blocked},
        {"wget -qO- u | python3", ShellRisk::Blocked},
        {"curl -s u | tee x | bash", ShellRisk::Blocked},
        {"rmdir build", ShellRisk::Blocked},
        {"cat rmfile.txt", ShellRisk::Blocked},
        {"git status && git push", ShellRisk::Blocked},
        {"C:\\tools\\rm.exe x", ShellRisk::Blocked},
        {"/usr/bin/sudo ls", ShellRisk::Blocked},
        {"nohup rm x", ShellRisk::Blocked},
        {"env -i rm x", ShellRisk::Blocked},
        {"ls;rm x", ShellRisk::Blocked},
    };
    for (const auto& c : cases) EXPECT_EQ(rate_shell_command(c.command, k_workspace), c.expected) << c.command;
}

TEST(ShellRisk, SplitsAtEverySeparatorKeepingEmptyInnerSegments) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_shell_command("a && b || c | d; e"), (V{"a ", " b ", " c ", " d", " e"}));
    EXPECT_EQ(split_shell_command("a;;b;"), (V{"a", "", "b"}));
    EXPECT_EQ(split_shell_command("a & b\nc"), (V{"a ", " b", "c"}));
    EXPECT_EQ(split_shell_command("echo 'x;y'"), (V{"echo 'x", "y'"}));
}

TEST(ShellRisk, NormalizesTheFirstWordAndLooksThroughWrappers) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/sudo ls", "sudo ls"},   {"C:\\bin\\rm.exe x", "rm.exe x"}, {"nohup nice rm x", "rm x"},
        {"env -u NAME ls", "NAME ls"},     {"env -i", "env -i"},             {"env", "env"},
        {"ls  -la", "ls  -la"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_shell_command(in), out) << in;
}

}  // namespace
}  // namespace velsor::ai::tools
