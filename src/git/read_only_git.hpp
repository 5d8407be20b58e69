#pragma once
// How git only looks: the settings and options with which a run in a
// repository starts none of the programs its configuration, its attributes or
// its submodules name (fsmonitor, filter drivers, hooks, external diff and
// textconv, signature checks, a pager), and that connect nowhere (a partial
// clone's missing objects are reported, never fetched). The Git popup's reads
// and the assistant's read-only git commands both take them from here.
// Door for: ai.

#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velsor::git {

using Settings = std::vector<std::pair<std::string, std::string>>;

struct ReadOnlySwitches {
    Settings config;  // name, value (as `git -c`)
    Settings env;     // variables set for git
    // The settings also switch off what every checked-out submodule's own
    // configuration names (read_only_switches_into_submodules), so a look may
    // go into their work trees.
    bool into_submodules = false;
    // With into_submodules: the checked-out submodules of the work tree itself
    // (not those inside them), as the index names them.
    std::vector<std::string> submodules;
};

// Whether a look may go into the work trees of submodules, where git runs a
// git of each submodule's own.
enum class SubmoduleWorkTrees { Skipped, Looked };

// The options a read-only run gives git right after `subcommand`: external
// diff and textconv off where the subcommand takes them, and, unless the
// run's settings cover them (Looked), the work trees of submodules not looked
// into. Empty for a subcommand that needs none.
const std::vector<std::string>& read_only_options(std::string_view subcommand,
                                                  SubmoduleWorkTrees submodules = SubmoduleWorkTrees::Skipped);

// The subcommands read_only_options() has options for.
const std::vector<std::string_view>& subcommands_with_read_only_options();

// The settings for a read-only run in `cwd`: the fixed ones, and every filter
// driver that any configuration git reads there names, each given empty
// programs (git then reads the files as they are). Reading the driver names
// runs nothing.
ReadOnlySwitches read_only_switches(const std::string& cwd, std::chrono::seconds timeout);

// The same for a look that goes into the work trees of the submodules checked
// out below the work tree `top`, at any depth (into_submodules set): the
// filter drivers of each one's own configuration are switched off as well.
// nullopt when they cannot all be known (a repository that cannot be listed,
// more than kMaxSubmodules of them), and for a work tree without a
// .gitmodules file: such a look must then skip them.
std::optional<ReadOnlySwitches> read_only_switches_into_submodules(const std::string& top,
                                                                   std::chrono::seconds timeout);
inline constexpr size_t kMaxSubmodules = 256;

// The variables that hand `config` to git and to every git it starts
// (GIT_CONFIG_COUNT and its pairs, after the ones the environment already has).
Settings config_environment(const Settings& config);

// Whether the repository of `work_tree` is a real `.git` folder in it: `.git`
// a folder and no link, holding HEAD, objects and refs that are no links,
// with no common folder elsewhere, and no variable of the environment naming
// another repository, work tree or index. Looked at without following a link
// and without running git.
bool is_own_repository(const std::filesystem::path& work_tree);

struct ReadOnlyEnvironment {
    Settings variables;
    // Looked: the variables switch off the submodules' own settings as well
    // (read_only_switches_into_submodules), so its looks may go into their
    // work trees; Skipped where that could not be vouched for.
    SubmoduleWorkTrees submodules = SubmoduleWorkTrees::Skipped;
};

// The environment for a program that runs git in `work_tree` and may only
// look: the read-only settings as variables, those of its checked-out
// submodules too where they can all be known. An error says why that cannot
// be vouched for: the repository is not its own, or git itself finds another
// repository or work tree there (or refuses it).
Result<ReadOnlyEnvironment> read_only_environment(const std::filesystem::path& work_tree, std::chrono::seconds timeout);

// Runs of git in one work tree that only look, for a caller that asks git
// several things in a row: the read-only settings are read once for all of
// them, and each run gets them and its subcommand's read-only options.
class ReadOnlyLooks {
public:
    ReadOnlyLooks(std::filesystem::path work_tree, std::chrono::seconds timeout);
    // git's standard output as it wrote it, or why it failed.
    Result<std::string> run(const std::vector<std::string>& args) const;

private:
    std::string m_work_tree;
    std::chrono::seconds m_timeout;
    ReadOnlySwitches m_switches;
};

}  // namespace velsor::git
