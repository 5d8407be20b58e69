#include "git/git_runner.hpp"

#include "git/git_paths.hpp"
#include "util/process.hpp"
#include "util/text.hpp"
#include "util/text_lines.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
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

using ConfigList = std::vector<std::pair<std::string, std::string>>;

process::Command git_command(const std::string& cwd, const std::vector<std::string>& args, const ConfigList& extra,
                             const RunSettings& settings) {
    process::Command command;
    command.program = "git";
    command.args = args;
    command.cwd = cwd;
    command.output_cap = kMaxGitOutput;
    ConfigList config = {{"core.fsmonitor", "false"}, {"core.quotePath", "false"}};
    config.insert(config.end(), extra.begin(), extra.end());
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

// "filter.<driver>.<key>" gives <driver>, which may itself hold dots.
std::optional<std::string_view> filter_driver(std::string_view name) {
    constexpr std::string_view kPrefix = "filter.";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    size_t last_dot = name.rfind('.');
    if (last_dot <= kPrefix.size()) return std::nullopt;
    return name.substr(kPrefix.size(), last_dot - kPrefix.size());
}

// The submodules git would look into from `cwd`: every gitlink of the index
// (status recurses into those, whatever .gitmodules says) whose folder holds
// a repository of its own. An empty folder is left out, since git run there
// would find the enclosing repository again. The listing is read a line at a
// time: a large index is never held whole to find its few gitlinks.
std::vector<std::string> populated_submodules(const std::string& cwd, std::chrono::seconds timeout) {
    std::vector<std::string> folders;
    // ":/" takes in the whole repository however deep `cwd` lies in it.
    auto listing = process::Child::spawn(git_command(cwd, {"ls-files", "--stage", "--", ":/"}, {}, {}));
    if (!listing) return folders;
    const auto deadline = process::Child::Clock::now() + timeout;
    constexpr std::string_view kGitlink = "160000 ";
    constexpr size_t kMaxLine = 1u << 20;
    for (;;) {
        auto line = listing->read_line(deadline, kMaxLine);
        if (!line) break;
        size_t tab = line->find('\t');
        if (!line->starts_with(kGitlink) || tab == std::string::npos) continue;
        std::string folder = fmt::format("{}/{}", cwd, unquote_path(std::string_view(*line).substr(tab + 1)));
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(folder) / ".git", ec)) folders.push_back(std::move(folder));
    }
    return folders;
}

// Every filter driver that any configuration file names (the repository's
// own, whatever it includes, and those of its submodules all the way down,
// which git's status reads as it recurses into them), each given empty
// programs: git then reads the files as they are. The settings travel in the
// environment, which git hands on to the submodules' runs. Reading the names
// and the index runs nothing: `git config` and `git ls-files` start no
// filter. A driver marked required would make git fail without its program,
// so that mark is lifted too.
ConfigList filters_switched_off(const std::string& cwd, std::chrono::seconds timeout, bool with_submodules) {
    ConfigList off;
    std::vector<std::string> seen;
    std::vector<std::string> repositories{cwd};
    while (!repositories.empty()) {
        std::string repository = std::move(repositories.back());
        repositories.pop_back();
        auto names = process::run(git_command(repository, {"config", "--name-only", "--get-regexp", "^filter\\."}, {}, {}), timeout);
        if (names && !names->timed_out) {
            for (std::string_view line : split_lines(names->stdout_bytes)) {
                auto driver = filter_driver(line);
                if (!driver || std::ranges::find(seen, *driver) != seen.end()) continue;
                seen.emplace_back(*driver);
                std::string base = fmt::format("filter.{}.", *driver);
                off.emplace_back(base + "clean", "");
                off.emplace_back(base + "smudge", "");
                off.emplace_back(base + "process", "");
                off.emplace_back(base + "required", "false");
            }
        }
        if (with_submodules) std::ranges::move(populated_submodules(repository, timeout), std::back_inserter(repositories));
    }
    return off;
}

}  // namespace

Result<std::string> run_git_bytes(const std::string& cwd, const std::vector<std::string>& args,
                                  std::chrono::seconds timeout, const RunSettings& settings) {
    ConfigList extra;
    // Of the reading runs only status looks into submodules: it hashes their
    // files to tell whether they changed. Listing the index for the others
    // would cost as much as their own run on a large repository.
    if (settings.programs == RepositoryPrograms::Off) {
        extra = filters_switched_off(cwd, timeout, !args.empty() && args.front() == "status");
    }
    auto outcome = process::run(git_command(cwd, args, extra, settings), timeout);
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
    process::Output& out = *outcome;
    if (out.timed_out) return fail(fmt::format("Git operation timed out after {}s", timeout.count()));
    if (out.stdout_capped) return fail(fmt::format("Git output is larger than {} MiB", kMaxGitOutput >> 20));
    if (out.exit_code == 0) return std::move(out.stdout_bytes);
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
