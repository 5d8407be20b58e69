#include "git/git_runner.hpp"

#include "util/process.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

namespace velsor::git {
namespace {

// Settings in the environment's GIT_CONFIG_COUNT list outrank every file git
// reads, the repository's own .git/config included. Entries the user's
// environment already carries are kept ahead of ours.
size_t inherited_config_count() {
    const char* value = std::getenv("GIT_CONFIG_COUNT");
    if (!value || !*value) return 0;
    char* end = nullptr;
    unsigned long count = std::strtoul(value, &end, 10);
    return (*end == '\0' && count < 1000) ? count : 0;
}

process::Command git_command(const std::string& cwd, const std::vector<std::string>& args,
                             const RunSettings& settings) {
    process::Command command;
    command.program = "git";
    command.args = args;
    command.cwd = cwd;
    std::vector<std::pair<std::string, std::string>> config = {{"core.fsmonitor", "false"},
                                                               {"core.quotePath", "false"}};
    config.insert(config.end(), settings.config.begin(), settings.config.end());
    size_t index = inherited_config_count();
    for (const auto& [name, value] : config) {
        command.env_set.emplace_back(fmt::format("GIT_CONFIG_KEY_{}", index), name);
        command.env_set.emplace_back(fmt::format("GIT_CONFIG_VALUE_{}", index), value);
        ++index;
    }
    command.env_set.emplace_back("GIT_CONFIG_COUNT", std::to_string(index));
    command.env_set.insert(command.env_set.end(), settings.env.begin(), settings.env.end());
    return command;
}

}  // namespace

Result<std::string> run_git_bytes(const std::string& cwd, const std::vector<std::string>& args,
                                  std::chrono::seconds timeout, const RunSettings& settings) {
    auto outcome = process::run(git_command(cwd, args, settings), timeout);
    if (!outcome) {
        switch (outcome.error().kind) {
        case process::StartFailure::ProgramNotFound:
            return fail("Git not installed, please install git first");
        case process::StartFailure::CannotEnterFolder:
            // A missing folder is not a missing git: say which it is.
            return fail(fmt::format("Failed to execute git: cannot enter {}: {}", cwd, outcome.error().message));
        case process::StartFailure::Other:
            return fail(fmt::format("Failed to execute git: {}", outcome.error().message));
        }
    }
    const process::Output& out = *outcome;
    if (out.timed_out) return fail(fmt::format("Git operation timed out after {}s", timeout.count()));
    if (out.exit_code == 0) return out.stdout_bytes;
    std::string error = text::trim(utf8::lossy(out.stderr_bytes));
    if (settings.failure_text == FailureText::OutputThenError) {
        std::string output = text::trim(utf8::lossy(out.stdout_bytes));
        if (!output.empty()) error = error.empty() ? output : output + "\n" + error;
    }
    return fail(error);
}

Result<std::string> run_git(const std::string& cwd, const std::vector<std::string>& args, std::chrono::seconds timeout,
                            const RunSettings& settings) {
    std::string bytes = VELSOR_TRY(run_git_bytes(cwd, args, timeout, settings));
    return utf8::lossy(bytes);
}

}  // namespace velsor::git
