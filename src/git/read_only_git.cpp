#include "git/read_only_git.hpp"

#include "git/git_runner.hpp"
#include "util/text_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include <sys/stat.h>

namespace velsor::git {
namespace {

namespace fs = std::filesystem;

// Settings in the environment's GIT_CONFIG_COUNT list outrank every file git
// reads, the repository's own .git/config included, and git hands them on to
// the runs it starts in submodules. Entries the environment already carries
// are kept ahead of ours.
size_t inherited_config_count() {
    const char* value = std::getenv("GIT_CONFIG_COUNT");
    if (!value || !*value) return 0;
    char* end = nullptr;
    unsigned long count = std::strtoul(value, &end, 10);
    return (*end == '\0' && count < 1000) ? count : 0;
}

// Every setting of a repository that names a program a look could start. An
// empty program is one git cannot start: a signature then reads as unchecked.
// Hooks: git's status runs post-index-change even when it takes no optional
// lock. A submodule's summary and its diff run a git of the submodule's own.
const Settings kFixedConfig = {
    {"core.fsmonitor", "false"},
    {"core.hooksPath", "/dev/null"},
    {"log.showSignature", "false"},
    {"gpg.program", ""},
    {"gpg.openpgp.program", ""},
    {"gpg.x509.program", ""},
    {"gpg.ssh.program", ""},
    {"status.submoduleSummary", "false"},
    {"diff.submodule", "short"},
    // A partial clone fetches a missing object from its promisor remote when a
    // look needs it: through the remote's upload-pack or core.sshCommand, or
    // by connecting to the address it names. No transport at all: git then
    // says the object is missing.
    {"protocol.allow", "never"},
};

// A look never takes the index's lock, so it cannot get in the way of git run
// at the same time in the user's terminal; and it never starts a pager.
// protocol.<name>.allow in the repository's configuration outranks
// protocol.allow; a GIT_ALLOW_PROTOCOL list outranks every setting, and an
// empty one names no transport.
const Settings kFixedEnv = {{"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_PAGER", "cat"}, {"GIT_ALLOW_PROTOCOL", ""}};

// Variables that point git at a repository, work tree or index other than the
// one it would find in the folder it runs in.
constexpr std::string_view kLocationVariables[] = {
    "GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
};

// "filter.<driver>.<key>" gives <driver>, which may itself hold dots.
std::optional<std::string_view> filter_driver(std::string_view name) {
    constexpr std::string_view kPrefix = "filter.";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    size_t last_dot = name.rfind('.');
    if (last_dot <= kPrefix.size()) return std::nullopt;
    return name.substr(kPrefix.size(), last_dot - kPrefix.size());
}

// A driver marked required would make git fail without its program, so that
// mark is lifted too.
Settings filters_switched_off(const std::string& cwd, std::chrono::seconds timeout) {
    Settings off;
    std::vector<std::string_view> seen;
    // No name at all is git's exit status 1: nothing to switch off.
    auto names = run_git_bytes(cwd, {"config", "--name-only", "--get-regexp", "^filter\\."}, timeout);
    if (!names) return off;
    for (std::string_view line : split_lines(*names)) {
        auto driver = filter_driver(line);
        if (!driver || std::ranges::find(seen, *driver) != seen.end()) continue;
        seen.push_back(*driver);
        const std::string base = fmt::format("filter.{}.", *driver);
        off.emplace_back(base + "clean", "");
        off.emplace_back(base + "smudge", "");
        off.emplace_back(base + "process", "");
        off.emplace_back(base + "required", "false");
    }
    return off;
}

struct CheckedOut {
    std::vector<std::string> folders;  // every one, at any depth
    std::vector<std::string> in_top;   // those of the work tree itself, as its index names them
};

// The submodules checked out in the work tree `top` and, in turn, in theirs:
// every gitlink an index records whose folder holds a `.git`, as git's status
// finds them. nullopt when a repository on the way cannot be listed, or past
// kMaxSubmodules; and for a work tree without a .gitmodules file, where
// listing the index would cost a status of a few hundred thousand files a
// third more memory for what is almost always nothing (a repository merely
// added inside one is then not looked into).
std::optional<CheckedOut> checked_out_submodules(const std::string& top, std::chrono::seconds timeout) {
    constexpr std::string_view kGitlink = "160000 ";
    std::error_code ec;
    if (!fs::exists(fs::path(top) / ".gitmodules", ec)) return std::nullopt;
    CheckedOut found;
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
        const std::string repository = std::move(pending.back());
        pending.pop_back();
        auto listed = run_git_bytes(repository, {"ls-files", "--stage", "-z"}, timeout);
        if (!listed) return std::nullopt;
        std::string_view entries = *listed;
        std::string_view last;  // an unmerged gitlink is listed once per side
        while (!entries.empty()) {
            const size_t end = entries.find('\0');
            const std::string_view entry = entries.substr(0, end);
            entries = end == std::string_view::npos ? std::string_view() : entries.substr(end + 1);
            const size_t tab = entry.find('\t');
            if (!entry.starts_with(kGitlink) || tab == std::string_view::npos) continue;
            const std::string_view path = entry.substr(tab + 1);
            if (path.empty() || path == last) continue;
            last = path;
            std::string folder = repository + "/" + std::string(path);
            if (!fs::exists(fs::path(folder) / ".git", ec)) continue;
            if (found.folders.size() == kMaxSubmodules) return std::nullopt;
            if (repository == top) found.in_top.emplace_back(path);
            found.folders.push_back(folder);
            pending.push_back(std::move(folder));
        }
    }
    return found;
}

enum class Kind { Folder, File };

bool is_plain(const fs::path& path, Kind kind) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return kind == Kind::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

bool is_missing(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

const std::vector<std::string>& read_only_options(std::string_view subcommand, SubmoduleWorkTrees submodules) {
    static const std::vector<std::string> kHistory = {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty"};
    static const std::vector<std::string> kHistoryInto = {"--no-ext-diff", "--no-textconv"};
    static const std::vector<std::string> kStatus = {"--ignore-submodules=dirty"};
    static const std::vector<std::string> kNone;
    const bool into = submodules == SubmoduleWorkTrees::Looked;
    if (subcommand == "log" || subcommand == "show" || subcommand == "diff") return into ? kHistoryInto : kHistory;
    if (subcommand == "status") return into ? kNone : kStatus;
    return kNone;
}

const std::vector<std::string_view>& subcommands_with_read_only_options() {
    static const std::vector<std::string_view> kNames = {"log", "show", "diff", "status"};
    return kNames;
}

ReadOnlySwitches read_only_switches(const std::string& cwd, std::chrono::seconds timeout) {
    ReadOnlySwitches switches{kFixedConfig, kFixedEnv};
    std::ranges::move(filters_switched_off(cwd, timeout), std::back_inserter(switches.config));
    return switches;
}

std::optional<ReadOnlySwitches> read_only_switches_into_submodules(const std::string& top,
                                                                   std::chrono::seconds timeout) {
    auto submodules = checked_out_submodules(top, timeout);
    if (!submodules) return std::nullopt;
    ReadOnlySwitches switches = read_only_switches(top, timeout);
    switches.into_submodules = true;
    // Each setting once, however many repositories name the same driver.
    std::set<std::string> named;
    for (const auto& [name, value] : switches.config) named.insert(name);
    switches.submodules = std::move(submodules->in_top);
    for (const std::string& folder : submodules->folders) {
        for (auto& setting : filters_switched_off(folder, timeout))
            if (named.insert(setting.first).second) switches.config.push_back(std::move(setting));
    }
    return switches;
}

Settings config_environment(const Settings& config) {
    Settings env;
    size_t index = inherited_config_count();
    for (const auto& [name, value] : config) {
        env.emplace_back(fmt::format("GIT_CONFIG_KEY_{}", index), name);
        env.emplace_back(fmt::format("GIT_CONFIG_VALUE_{}", index), value);
        ++index;
    }
    env.emplace_back("GIT_CONFIG_COUNT", std::to_string(index));
    return env;
}

bool is_own_repository(const fs::path& work_tree) {
    for (std::string_view name : kLocationVariables)
        if (std::getenv(std::string(name).c_str())) return false;
    const fs::path dot_git = work_tree / ".git";
    return is_plain(dot_git, Kind::Folder) && is_plain(dot_git / "HEAD", Kind::File) &&
           is_plain(dot_git / "objects", Kind::Folder) && is_plain(dot_git / "refs", Kind::Folder) &&
           is_missing(dot_git / "commondir");
}

Result<ReadOnlyEnvironment> read_only_environment(const fs::path& work_tree, std::chrono::seconds timeout) {
    std::error_code error;
    const fs::path top = fs::canonical(work_tree, error);
    if (error) return fail(fmt::format("{}: {}", work_tree.native(), error.message()));
    if (!is_own_repository(top)) return fail(fmt::format("{} holds no git repository of its own", top.native()));
    auto into_submodules = read_only_switches_into_submodules(top, timeout);
    ReadOnlySwitches switches = into_submodules ? std::move(*into_submodules) : read_only_switches(top, timeout);
    // The files alone do not tell which repository git takes (a .git whose
    // HEAD git does not accept is passed over for the folder itself, or for
    // one above it); git's own answer must be this folder's .git.
    // Compared as bytes: a folder whose name is not UTF-8 is still this folder.
    std::string found = VELSOR_TRY(run_git_bytes(top, {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir",
                                                       "--show-toplevel"},
                                                 timeout, {.config = switches.config, .env = switches.env}));
    const std::string dot_git = (top / ".git").native();
    if (found != fmt::format("{}\n{}\n{}\n", dot_git, dot_git, top.native()))
        return fail(fmt::format("git takes another repository or work tree for {}", top.native()));
    ReadOnlyEnvironment environment{config_environment(switches.config),
                                    switches.into_submodules ? SubmoduleWorkTrees::Looked : SubmoduleWorkTrees::Skipped};
    environment.variables.insert(environment.variables.end(), switches.env.begin(), switches.env.end());
    return environment;
}

ReadOnlyLooks::ReadOnlyLooks(fs::path work_tree, std::chrono::seconds timeout)
    : m_work_tree(work_tree.native()), m_timeout(timeout), m_switches(read_only_switches(m_work_tree, timeout)) {}

Result<std::string> ReadOnlyLooks::run(const std::vector<std::string>& args) const {
    return run_git_bytes(m_work_tree, args, m_timeout, {.programs = RepositoryPrograms::Off, .switches = &m_switches});
}

}  // namespace velsor::git
