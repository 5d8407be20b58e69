#include "git/git_runner.hpp"

#include "util/process.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

namespace velsor::git {
namespace {

std::string trimmed(std::string text) {
    const char* space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace

Result<std::string> run_git(const std::string& cwd, const std::vector<std::string>& args, std::chrono::seconds timeout) {
    process::Command command;
    command.program = "git";
    command.args = args;
    command.cwd = cwd;
    auto outcome = process::run(command, timeout);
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
    if (out.exit_code == 0) return utf8::lossy(out.stdout_bytes);
    return fail(trimmed(utf8::lossy(out.stderr_bytes)));
}

}  // namespace velsor::git
