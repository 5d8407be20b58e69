/*
 * Decides what may be done with a path by matching its text against a table of rows, where a row
 * gives one verdict for reading and one for writing. The rows that depend on names alone are built
 * once; a full table copies them and adds places found through the environment, the home folder,
 * git's configurations and links on disk. Judging walks the rows and keeps the strictest verdict
 * that matches. Since one file can go by several names, the last part collects the names met along
 * links and through hard links, and a list of names is judged as strictly as its strictest member.
 * A full table is a snapshot: changes to the environment or to links show only in a table made
 * afterwards.
 */
#include "fs/place_table.hpp"

#include "fs/path_guard.hpp"
#include "fs/repository_hooks.hpp"
#include "util/data_dir.hpp"
#include "util/dir_entries.hpp"
#include "util/home_folder.hpp"
#include "util/file_reader.hpp"
#include "util/text_case.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace velsor::fs {
namespace {

// The judging code compares verdicts with <= and > and stops at Refuse, so the enumerators must
// stay ordered Open, Ask, Refuse.
constexpr Verdict O = Verdict::Open, A = Verdict::Ask, R = Verdict::Refuse;

// Plain substrings on purpose: no component boundaries and no case folding, so
// ".sshkeys" and "/etc/passwd.bak" are refused too. It errs on the safe side.
constexpr std::string_view kSecretFragments[] = {
    "/.ssh", "/.gnupg", "/.aws", "/.kube", "/.docker", "/.config/gcloud", "/.azure", "/etc/shadow",
    "/etc/passwd", "/.bash_history", "/.zsh_history", "/.node_repl_history", "/.npmrc", "/.pypirc",
    "/.config/gh", "/.config/hub",
    "\\.ssh", "\\.gnupg", "\\.aws", "\\.kube", "\\.docker", "\\.config\\gcloud", "\\.azure",
    "\\AppData\\Roaming\\gnupg", "\\.bash_history", "\\.npmrc", "\\.pypirc", "\\.node_repl_history",
    "\\.config\\gh", "\\.config\\hub",
};

// What the writing tools never write, read or not.
constexpr std::string_view kToolRefusedInside[] = {".git", ".ssh", ".docker", ".kube", ".aws", ".gnupg"};
// Some of these names stand in other lists too, and the strictest row decides. A bare ".npmrc"
// asks on reading and is refused on writing, while "/home/u/.npmrc" also contains the fragment
// "/.npmrc" and is refused both ways.
constexpr std::string_view kToolRefusedNames[] = {".bash_history", ".zsh_history", ".npmrc", ".pypirc", ".netrc"};

// The classic credential files by their own name: what login tools, package
// registries, databases and key tools keep passwords, tokens and keys in.
constexpr std::string_view kCredentialNames[] = {
    ".git-credentials", ".netrc",      "_netrc",     ".pgpass",  ".my.cnf",   ".mylogin.cnf", ".npmrc",
    ".pypirc",          ".yarnrc.yml", ".boto",      ".s3cfg",   ".htpasswd", ".vault-token", ".terraformrc",
    ".dockercfg",       "id_rsa",      "id_dsa",     "id_ecdsa", "id_ed25519", "id_ecdsa_sk", "id_ed25519_sk",
    "credentials.tfrc.json", ".secrets",
    // Histories that do not end in "_history": what was typed, passwords included.
    ".history", ".histfile", ".lesshst", ".rhistory", ".octave_hist", ".dbshell", ".viminfo", "repl_history.jl",
};
// Key stores and histories; a ".pem" or ".key" may be a public certificate or
// a presentation, so those are judged by what they hold.
constexpr std::string_view kCredentialEndings[] = {".p12", ".pfx", ".ppk", ".jks", ".keystore", ".kdbx",
                                                   ".p8",  ".pk8", "_history"};
// "secrets" needs its own entry beside "secret": with the shorter stem, "secrets.yaml" leaves
// "s.yaml", which does not begin with a separator and so does not match.
constexpr std::string_view kCredentialStems[] = {"credentials", "secrets", "secret", "client_secret"};
// Matched as whole components in a row, at any depth: ".config/gh" matches
// "/home/u/.config/gh/hosts.yml" but not "/home/u/.config/ghost". Write entries without a leading
// or trailing slash, because the slashes are added when the row is stored and current() joins the
// same text to the home folder.
constexpr std::string_view kCredentialRuns[] = {
    ".ssh", ".gnupg", ".password-store", ".aws", ".kube", ".docker", ".azure", ".config/gcloud", ".config/gh",
    ".config/hub", ".local/share/keyrings", ".cargo/credentials", ".cargo/credentials.toml", ".gem/credentials",
    ".config/rclone/rclone.conf", ".config/containers/auth.json", ".config/git/credentials",
    ".terraform.d/credentials.tfrc.json", ".erlang-history",
};

// Wherever they stand: hook managers run what these hold at the next commit.
const std::vector<std::string> kNamesRunLater = {
    ".husky",   ".githooks",     ".git-hooks", ".lefthook",        "lefthook.yml",      "lefthook.yaml",
    ".lefthook.yml", ".lefthook.yaml", "lefthook-local.yml", ".pre-commit-config.yaml", ".overcommit.yml",
    ".simple-git-hooks.json", ".simple-git-hooks.js", ".simple-git-hooks.cjs", "simple-git-hooks.json",
};
// In a project: the dot places that a program started in the folder reads as
// code or as settings naming programs (direnv, editors, debuggers, REPLs,
// build tools and their wrappers, another version control's hooks).
constexpr std::string_view kProjectStartUpNames[] = {
    ".envrc", ".vscode", ".idea", ".devcontainer", ".cargo", ".yarnrc", ".yarn", ".mvn", ".bundle", ".gdbinit",
    ".lldbinit", ".pdbrc", ".exrc", ".nvimrc", ".nvim.lua", ".rprofile", ".irbrc", ".pryrc", ".hg", ".dir-locals.el",
};
// Below a component ".git": these run later.
const std::vector<std::string> kRepositoryPartsRunLater = {"hooks", "config", "config.worktree"};

// In the home folder: what a shell, the X session, the login's environment,
// git, an editor, readline, a terminal multiplexer or a debugger reads as
// code or as settings that name programs when it starts.
constexpr std::string_view kHomeStartUpFiles[] = {
    ".profile",  ".bashrc",   ".bash_profile", ".bash_login", ".bash_logout", ".bash_aliases", ".zshrc",
    ".zshenv",   ".zprofile", ".zlogin",       ".zlogout",    ".kshrc",       ".mkshrc",       ".cshrc",
    ".tcshrc",   ".login",    ".logout",       ".xprofile",   ".xsessionrc",  ".xinitrc",      ".xsession",
    ".xserverrc", ".pam_environment", ".gitconfig", ".vimrc", ".gvimrc",     ".exrc",         ".emacs",
    ".inputrc",  ".nanorc",   ".tmux.conf",    ".screenrc",   ".gdbinit",     ".mailcap",
};
// Anchored to the home folder, so a "bin" inside a project is not meant by this list.
constexpr std::string_view kHomeStartUpFolders[] = {".local/bin", "bin", ".vim", ".emacs.d", ".pip", ".config/nvim"};
// Below the configuration folder (and ~/.config, which some programs read whatever it is set to).
constexpr std::string_view kConfigStartUpFiles[] = {"mimeapps.list"};
// The whole configuration folder already asks on writing. Separate rows still matter for links:
// each one is also stored at its resolved place, and the link scan in current() starts afresh at
// each, which is how it gets to the entries of "systemd/user", two levels down.
constexpr std::string_view kConfigStartUpFolders[] = {
    "autostart", "fish", "systemd/user", "environment.d", "git", "nvim", "vim", "emacs", "pip", "nano", "tmux",
    "plasma-workspace/env",
};
// Below the data folder (XDG_DATA_HOME and ~/.local/share).
constexpr std::string_view kDataStartUpFolders[] = {
    "applications", "systemd/user", "dbus-1/services", "nvim/site", "fish/vendor_conf.d", "fish/vendor_functions.d",
};
// The classic credential files of the home folder, for the same file under another name.
constexpr std::string_view kHomeCredentialFiles[] = {
    ".netrc", ".git-credentials", ".pgpass", ".my.cnf", ".mylogin.cnf", ".npmrc", ".pypirc", ".vault-token",
    ".boto", ".s3cfg", ".ssh/id_rsa", ".ssh/id_ed25519", ".ssh/id_ecdsa", ".ssh/id_dsa", ".aws/credentials",
    ".docker/config.json", ".kube/config", ".config/gh/hosts.yml", ".config/git/credentials",
    ".cargo/credentials.toml",
};

// Compared with what follows the last dot of a lowered name, so entries must be lower case and
// without the dot.
const std::vector<std::string> kDataExtensions = {"yaml", "yml", "json", "toml", "ini", "env", "conf", "cfg",
                                                  "properties", "xml", "txt", "csv", "enc", "gpg"};
// Compared with everything after ".env.", not with the last extension: ".env.example" is a
// template, but ".env.local.example" still counts as an environment file.
const std::vector<std::string> kEnvTemplates = {"example", "sample", "template", "dist", "defaults"};

// A prefix test that ends on a component boundary: "/a/b" is within "/a", "/ab" is not, and a
// folder is within itself. `folder` must have no trailing slash; "/" is handled apart because the
// character after it is already the next name. An empty folder would hold every absolute path, so
// add_anchored and names_of keep it out.
bool within(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The pieces are views into `text`, which must outlive them. Empty components vanish, so "/a//b/"
// gives "a" and "b", but "." and ".." are kept as ordinary pieces.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < text.size();) {
        size_t end = text.find('/', i);
        if (end == std::string_view::npos) end = text.size();
        if (end > i) out.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

template <typename List>
bool among(const List& list, std::string_view item) {
    return std::find(std::begin(list), std::end(list), item) != std::end(list);
}

// Expects the lowered last component. ".env", ".env.local" and "prod.env" match; ".env.sample"
// does not.
bool env_file(std::string_view name) {
    if (name == ".env") return true;
    if (name.starts_with(".env.")) return !among(kEnvTemplates, name.substr(5));
    return name.size() > 4 && name.ends_with(".env");
}

// Matches the stem alone or the stem followed by a separator, provided the name has no extension
// or one that data files use. "credentials", "credentials-prod" and "client_secret_12.json" match;
// "credentials.py" fails on its extension and "secretsauce.json" on the missing separator.
bool data_stem(std::string_view name, std::string_view stem) {
    if (!name.starts_with(stem)) return false;
    const std::string_view rest = name.substr(stem.size());
    if (rest.empty()) return true;
    if (rest[0] != '.' && rest[0] != '-' && rest[0] != '_') return false;
    // Searched in the whole name, so a dot found inside the stem itself is not taken for the start
    // of an extension.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot < stem.size() || among(kDataExtensions, name.substr(dot + 1));
}

// The path below `folder`, "" when it is the folder or not below it.
std::string_view below(std::string_view path, std::string_view folder) {
    // Outside and equal both give an empty view, which the callers read as no match. Below "/"
    // just one character is cut, since that folder's text already is the slash.
    if (!within(path, folder) || path.size() == folder.size()) return {};
    return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

// The parent of a process, from the field after its name in /proc/<pid>/stat.
std::optional<long> parent_process(long pid) {
    auto stat = read_whole_file(fmt::format("/proc/{}/stat", pid), 4096);
    if (!stat) return std::nullopt;
    // The process name stands in parentheses and may itself hold spaces or ")", so the fields are
    // counted from the last one: "42 (a) b) S 7" gives parent 7.
    const size_t close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Receives the parent's id alone; the state letter goes into `state`.
    long state_and_parent = 0;
    char state = 0;
    if (std::sscanf(stat->c_str() + close + 1, " %c %ld", &state, &state_and_parent) != 2) return std::nullopt;
    return state_and_parent;
}

// `rest` below /proc starts with a process id that is `ancestor` or one of its descendants.
bool in_process_tree(std::string_view rest, std::string_view ancestor) {
    // Walks up from the process named in the path. With ancestor 500, "812/environ" matches if
    // 812's parent is 640 and 640's parent is 500. The walk happens when a path is judged, so
    // programs started after the table was made are found as well. Entries such as "cpuinfo" are
    // no process id and do not match.
    const std::string_view first = rest.substr(0, rest.find('/'));
    if (first.empty() || !std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    long pid = std::strtol(std::string(first).c_str(), nullptr, 10);
    const long wanted = std::strtol(std::string(ancestor).c_str(), nullptr, 10);
    // Stops at process 1 or after 64 steps, and a process that ends during the walk gives false.
    // The id is compared before its parent is read, so the ancestor itself matches without a look
    // into /proc.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        if (pid == wanted) return true;
        auto parent = parent_process(pid);
        if (!parent) return false;
        pid = *parent;
    }
    return false;
}

// A path as the rows look at it, worked out once for all of them.
struct Seen {
    // A view of the caller's text with its letter case kept, for the shapes that compare exactly;
    // the text must outlive this object.
    std::string_view path;
    std::string lowered, bounded;  // bounded: "/" + lowered + "/"
    // Views into `lowered`, so a copied or moved Seen would hold pieces of the other object's
    // text. Build one for each judgement and pass it by reference.
    std::vector<std::string_view> parts;

    explicit Seen(std::string_view text) : path(text), lowered(unicode_lower(text)) {
        bounded = "/" + lowered + "/";
        parts = pieces(lowered);
    }
};

// Shapes that go by names look at the lowered pieces, while Text and the folder comparisons use
// the path in its own letter case. A new shape needs the same choice in PlaceTable::add, which
// lowers patterns to suit.
bool matches(const Place& place, const Seen& seen) {
    const std::string_view path = seen.path;
    const auto& parts = seen.parts;
    const std::string_view last = parts.empty() ? std::string_view() : parts.back();
    switch (place.shape) {
    case Shape::Text: return path.find(place.pattern) != std::string_view::npos;
    case Shape::Component: return among(parts, place.pattern);
    case Shape::Inside:
        // The last component is left out: "repo/.git/config" matches ".git", the folder
        // "repo/.git" itself does not. The empty test comes first because `parts.end() - 1` is
        // invalid without any parts.
        return !parts.empty() && std::find(parts.begin(), parts.end() - 1, place.pattern) != parts.end() - 1;
    case Shape::Name: return last == place.pattern;
    // Something must stand before the ending: "server.p12" matches, a file named just ".p12" does
    // not.
    case Shape::NameEnd: return last.size() > place.pattern.size() && last.ends_with(place.pattern);
    case Shape::EnvFile: return env_file(last);
    case Shape::DataStem: return data_stem(last, place.pattern);
    // Both sides carry slashes at their ends, which makes a plain substring search respect
    // component boundaries, even at the start and end of the path.
    case Shape::Run: return seen.bounded.find(place.bounded) != std::string::npos;
    case Shape::File: return path == place.folder;
    case Shape::Folder: return within(path, place.folder);
    case Shape::HiddenIn: {
        // Looks at the first component below the folder: with "/home/u", "/home/u/.foo/x" matches
        // and "/home/u/src/.foo" does not. "." and ".." are no hidden names and are sorted out.
        const std::string_view rest = below(path, place.folder);
        return rest.starts_with('.') && !rest.starts_with("./") && !rest.starts_with("../") && rest != "." &&
               rest != "..";
    }
    case Shape::NameEndIn: return !below(path, place.folder).empty() && last.ends_with(place.pattern);
    case Shape::Site: {
        // Needs two components directly below the folder, as in "python3.11/site-packages", with
        // whatever follows them. The version is not checked.
        const auto rest = pieces(below(path, place.folder));
        return rest.size() >= 2 && rest[0].starts_with("python") && rest[1] == "site-packages";
    }
    case Shape::ProcessTree: return in_process_tree(below(path, place.folder), place.pattern);
    case Shape::BelowGit: {
        // Starts at the first ".git" and accepts the pattern at any depth after it, so
        // ".git/modules/sub/hooks" matches as ".git/hooks" does.
        const auto git = std::find(parts.begin(), parts.end(), ".git");
        return git != parts.end() && std::find(git + 1, parts.end(), place.pattern) != parts.end();
    }
    }
    return false;
}

// Absolute and tidied as text, with no link followed, in the form that within() needs: no trailing
// slash except for "/". Gives "" when the path cannot be made absolute.
std::string plain_text(const std::filesystem::path& named) {
    std::error_code error;
    std::string text = path_text(std::filesystem::absolute(named, error).lexically_normal());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return error ? std::string() : text;
}

// A folder row kept as named and, when links lead elsewhere, where it really is.
void add_anchored(PlaceTable& table, Shape shape, const std::filesystem::path& named, std::string_view pattern,
                  Verdict read, Verdict write, PlaceKind kind) {
    if (named.empty()) return;
    const std::string plain = plain_text(named);
    if (plain.empty()) return;
    table.add({shape, plain, std::string(pattern), read, write, kind});
    // The tools hold paths with links resolved, so the named form alone would miss them. If
    // /home/u/.config leads to /data/cfg, the row for "/home/u/.config/git" gets a second one for
    // "/data/cfg/git". Equal texts are stored once.
    if (std::string settled = settled_path_text(named); !settled.empty() && settled != plain)
        table.add({shape, std::move(settled), std::string(pattern), read, write, kind});
}

void add_run_later(PlaceTable& table, Shape shape, const std::filesystem::path& named) {
    add_anchored(table, shape, named, "", O, A, PlaceKind::RunsLater);
}

// Where a link in a place that runs later leads is read or run as that place.
void add_link_targets(PlaceTable& table, const std::string& folder, int depth, size_t& budget) {
    // Looks at the folder and its direct subfolders, no deeper. `budget` is shared by reference
    // with the other scans, and once it reaches zero the remaining entries are passed over without
    // an error.
    if (depth > 1) return;
    std::vector<std::string> subfolders;
    for_each_dir_entry(folder, [&](int, std::string_view name, const struct stat& st) {
        if (budget == 0) return;
        --budget;
        const std::string entry = folder + "/" + std::string(name);
        if (S_ISLNK(st.st_mode)) {
            // A dangling link cannot be resolved and adds nothing. The Folder shape also fits a
            // target that is a file, since within() accepts the path itself.
            if (auto target = canonicalize(entry))
                table.add({Shape::Folder, path_text(*target), "", O, A, PlaceKind::RunsLater});
        } else if (S_ISDIR(st.st_mode)) {
            subfolders.push_back(entry);
        }
    });
    // Done after the listing, so the folder's own entries draw on the budget before those of its
    // subfolders.
    for (const auto& sub : subfolders) add_link_targets(table, sub, depth + 1, budget);
}

void add_search_path(PlaceTable& table, const char* variable) {
    auto value = utf8_env(variable);
    if (!value) return;
    size_t start = 0;
    const std::string& text = *value;
    // The end counts as a position too, so that the entry after a last ":" is handled like the
    // others. For "/a:/b" the starts are 0 and 3, then 6 ends the loop; empty entries fail the "/"
    // test below.
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        // A relative entry names a different folder for every program that starts.
        if (entry.starts_with('/')) add_run_later(table, Shape::Folder, entry);
        start = end + 1;
    }
}

}  // namespace

// These lists are filled during static initialisation, so neither these functions nor
// PlaceTable::fixed() may be called from another source file's static initialisers.
const std::vector<std::string>& data_extensions() { return kDataExtensions; }
const std::vector<std::string>& env_template_suffixes() { return kEnvTemplates; }
const std::vector<std::string>& names_run_later() { return kNamesRunLater; }
const std::vector<std::string>& repository_parts_run_later() { return kRepositoryPartsRunLater; }

// Rows must enter through here, since matches() relies on the pattern being prepared: names are
// compared with lowered pieces, and a pattern with a capital letter would never match.
void PlaceTable::add(Place place) {
    // A shape not listed here counts as going by name and has its pattern lowered. Text is listed
    // because fragments such as "\\AppData\\Roaming\\gnupg" are searched in the path's own letter
    // case.
    const bool by_name = place.shape != Shape::Text && place.shape != Shape::File && place.shape != Shape::Folder &&
                         place.shape != Shape::HiddenIn && place.shape != Shape::Site &&
                         place.shape != Shape::ProcessTree;
    if (by_name) place.pattern = unicode_lower(place.pattern);
    // Must follow the lowering, because `bounded` is searched in lowered text.
    if (place.shape == Shape::Run) place.bounded = "/" + place.pattern + "/";
    m_places.push_back(std::move(place));
}

namespace {

// Order does not change a verdict, but it picks the kind that is reported: among matching rows of
// equal strictness judge() keeps the first.
PlaceTable fixed_rows() {
    PlaceTable table;
    auto row = [&](Shape shape, std::string_view pattern, Verdict read, Verdict write, PlaceKind kind) {
        table.add({shape, "", std::string(pattern), read, write, kind});
    };
    for (std::string_view text : kSecretFragments) row(Shape::Text, text, R, R, PlaceKind::Secret);
    // Two rows for one shape, so that reading is reported as Credential and writing as
    // ToolRefused. For "/w/.env" a read passes to Ask through this row, and a write skips it as
    // Open and is refused by the next.
    row(Shape::EnvFile, "", A, O, PlaceKind::Credential);
    row(Shape::EnvFile, "", O, R, PlaceKind::ToolRefused);
    for (std::string_view name : kToolRefusedInside) row(Shape::Inside, name, O, R, PlaceKind::ToolRefused);
    for (std::string_view name : kToolRefusedNames) row(Shape::Name, name, O, R, PlaceKind::ToolRefused);
    row(Shape::Run, ".config/gh", O, R, PlaceKind::ToolRefused);
    for (std::string_view name : kCredentialNames) row(Shape::Name, name, A, A, PlaceKind::Credential);
    for (std::string_view end : kCredentialEndings) row(Shape::NameEnd, end, A, A, PlaceKind::Credential);
    for (std::string_view stem : kCredentialStems) row(Shape::DataStem, stem, A, A, PlaceKind::Credential);
    for (std::string_view run : kCredentialRuns) row(Shape::Run, run, A, A, PlaceKind::Credential);
    for (const std::string& name : kNamesRunLater) row(Shape::Component, name, O, A, PlaceKind::RunsLater);
    for (std::string_view name : kProjectStartUpNames) row(Shape::Component, name, O, A, PlaceKind::RunsLater);
    for (const std::string& part : kRepositoryPartsRunLater) row(Shape::BelowGit, part, O, A, PlaceKind::RunsLater);
    // A ".git" file makes the folder it stands in a work tree of whatever it names.
    row(Shape::Name, ".git", O, A, PlaceKind::RunsLater);
    return table;
}

}  // namespace

// Built on the first call and shared from then on. It uses nothing from the environment or the
// disk, so the one copy stays valid.
const PlaceTable& PlaceTable::fixed() {
    static const PlaceTable table = fixed_rows();
    return table;
}

// Starts from a copy of the fixed rows and reads the environment, git's configurations and several
// folders, so it costs far more than a judgement. The link scan has to come last, because it works
// on the rows added before it.
PlaceTable PlaceTable::current() {
    PlaceTable table = fixed();
    add_anchored(table, Shape::Folder, data_dir() / "velsor", "", R, R, PlaceKind::ProgramState);
    const std::filesystem::path config = config_dir();
    // Without the test an empty path would turn into the relative "velsor" and protect a folder
    // below the current directory instead.
    if (!config.empty()) add_anchored(table, Shape::Folder, config / "velsor", "", R, R, PlaceKind::ProgramState);
    // The program's own process: its environment, memory, open files and command line.
    for (const char* folder : {"/proc/self", "/proc/thread-self"})
        table.add({Shape::Folder, folder, "", R, R, PlaceKind::OwnProcess});
    // And those of the programs it started (MCP servers hold their secrets in their environment).
    table.add({Shape::ProcessTree, "/proc", std::to_string(::getpid()), R, R, PlaceKind::OwnProcess});

    const auto home = home_folder();
    // Gathered first and expanded further down, so that the folder from the environment and the
    // home folder's default get the same rows. When both are the same folder, the doubled rows
    // change no verdict.
    std::vector<std::filesystem::path> configs, datas;
    if (!config.empty()) configs.push_back(config);
    if (auto xdg_data = env_folder("XDG_DATA_HOME"); xdg_data && xdg_data->is_absolute()) datas.push_back(*xdg_data);
    if (home) {
        // The home folder's own dot places are where programs keep their settings.
        add_anchored(table, Shape::HiddenIn, *home, "", O, A, PlaceKind::RunsLater);
        add_anchored(table, Shape::NameEndIn, *home, ".desktop", O, A, PlaceKind::RunsLater);
        for (std::string_view name : kHomeStartUpFiles) add_run_later(table, Shape::File, *home / name);
        for (std::string_view name : kHomeStartUpFolders) add_run_later(table, Shape::Folder, *home / name);
        configs.push_back(*home / ".config");
        datas.push_back(*home / ".local" / "share");
        add_anchored(table, Shape::Site, *home / ".local" / "lib", "", O, A, PlaceKind::RunsLater);
        // A credential place of the home folder kept elsewhere through a link is that place.
        const PlaceTable& by_name = fixed();
        // Copies the by-name verdicts of a home path to the place it really leads to. If
        // /home/u/.config leads to /mnt/cfg, then "/home/u/.config/gh" is refused by its fragment,
        // and a Folder row refuses "/mnt/cfg/gh" too, whose own text would match nothing.
        auto add_resolved = [&](const std::filesystem::path& named) {
            const std::string plain = plain_text(named), settled = settled_path_text(named);
            // Where no link is involved the by-name rows already match the path.
            if (settled.empty() || settled == plain) return;
            const Judgment read = by_name.judge(plain, Access::Read), write = by_name.judge(plain, Access::Write);
            if (read.verdict == O && write.verdict == O) return;
            table.add({Shape::Folder, settled, "", read.verdict, write.verdict,
                       read.verdict != O ? read.kind : write.kind});
        };
        // The leading slash has to go: joining a path with an absolute one discards the left side,
        // so the result would be "/.ssh" rather than the one in the home folder. Fragments for
        // /etc and those with backslashes are no home places.
        for (std::string_view fragment : kSecretFragments)
            if (fragment.starts_with("/.")) add_resolved(*home / fragment.substr(1));
        for (std::string_view run : kCredentialRuns) add_resolved(*home / run);
        for (std::string_view name : kCredentialNames) add_resolved(*home / name);
        add_resolved(*home / ".env");
    }
    add_search_path(table, "PATH");
    add_search_path(table, "PYTHONPATH");
    if (auto user_base = env_folder("PYTHONUSERBASE"); user_base && user_base->is_absolute())
        add_anchored(table, Shape::Site, *user_base / "lib", "", O, A, PlaceKind::RunsLater);
    for (const auto& folder : configs) {
        add_anchored(table, Shape::Folder, folder, "", O, A, PlaceKind::RunsLater);
        for (std::string_view name : kConfigStartUpFiles) add_run_later(table, Shape::File, folder / name);
        for (std::string_view name : kConfigStartUpFolders) add_run_later(table, Shape::Folder, folder / name);
    }
    for (const auto& folder : datas)
        for (std::string_view name : kDataStartUpFolders) add_run_later(table, Shape::Folder, folder / name);

    // Git's configurations for every repository of this user, what they include, the hooks they name.
    std::vector<std::filesystem::path> global_configs = {"/etc/gitconfig"};
    if (auto system = env_folder("GIT_CONFIG_SYSTEM")) global_configs.push_back(*system);
    if (auto global = env_folder("GIT_CONFIG_GLOBAL")) global_configs.push_back(*global);
    for (const auto& folder : configs) global_configs.push_back(folder / "git" / "config");
    if (home) global_configs.push_back(*home / ".gitconfig");
    const std::filesystem::path home_path = home ? *home : std::filesystem::path();
    for (const auto& file : global_configs) {
        // The system's file gets no row of its own, but what it includes and the hook folders it
        // names are added like the others'.
        if (file != "/etc/gitconfig") add_run_later(table, Shape::File, file);
        ConfigurationReach reach = read_configuration(file, home_path);
        for (const auto& included : reach.included) add_run_later(table, Shape::File, included);
        for (auto& value : reach.hook_paths) {
            // Absolute values and those below "~/" name one folder and become rows. A relative
            // value names no fixed place, so it is just kept in the list below.
            if (value.starts_with('/')) add_run_later(table, Shape::Folder, value);
            else if (value.starts_with("~/") && home) add_run_later(table, Shape::Folder, *home / value.substr(2));
            // Moves the text away, so it must stay behind the uses above.
            table.m_global_hook_paths.push_back(std::move(value));
        }
    }

    // Links kept by a dotfiles manager: the home folder's own dot entries and
    // what stands in its folders that run later lead to files that run later.
    if (home) {
        // One allowance for all the scans below together, which bounds the work in a large home
        // folder.
        size_t budget = 2000;
        const std::string home_text = plain_text(*home);
        std::vector<std::string> scanned;
        // Runs over a copy because add_link_targets appends to the same table, and growing the
        // vector would invalidate the loop's iterators. It also keeps newly found targets from
        // being scanned in turn.
        for (const Place& place : std::vector<Place>(table.places())) {
            if (place.kind != PlaceKind::RunsLater || place.shape != Shape::Folder ||
                !within(place.folder, home_text) || among(scanned, place.folder))
                continue;
            scanned.push_back(place.folder);
            add_link_targets(table, place.folder, 0, budget);
        }
        for_each_dir_entry(*home, [&](int, std::string_view name, const struct stat& st) {
            // Ordinary entries are passed over before the budget is touched, so it is spent on dot
            // links alone. Hidden folders that are no links are not entered here.
            if (budget == 0 || !name.starts_with('.') || !S_ISLNK(st.st_mode)) return;
            --budget;
            if (auto target = canonicalize(*home / name))
                table.add({Shape::Folder, path_text(*target), "", O, A, PlaceKind::RunsLater});
        });
    }
    return table;
}

// The strictest matching row wins, the first one among equals, and a path that no row matches gets
// the default Judgment.
Judgment PlaceTable::judge(std::string_view path, Access access) const {
    const Seen seen(path);
    Judgment best;
    for (const Place& place : m_places) {
        const Verdict verdict = access == Access::Read ? place.read : place.write;
        // The cheap comparison comes first: rows that cannot raise the verdict are never matched,
        // which can spare the process walk through /proc.
        if (verdict <= best.verdict || !matches(place, seen)) continue;
        // Keeps the text that matched, so that the overload for several names can tell which of
        // them led to the verdict.
        best = {verdict, place.kind, std::string(path)};
        if (verdict == Verdict::Refuse) break;
    }
    return best;
}

// Returns the first matching row of the kind, not the strictest. Other kinds are ignored, so a
// path that a Secret row refuses can still be recognised as a Credential.
Judgment PlaceTable::judge_kind(std::string_view path, Access access, PlaceKind kind) const {
    const Seen seen(path);
    for (const Place& place : m_places) {
        const Verdict verdict = access == Access::Read ? place.read : place.write;
        if (place.kind == kind && verdict != Verdict::Open && matches(place, seen))
            return {verdict, kind, std::string(path)};
    }
    return {};
}

// The same test as the table's Text rows, usable without a table and without reading the
// environment.
bool is_sensitive_path(const std::filesystem::path& path) {
    const std::string text = path_text(path);
    for (std::string_view fragment : kSecretFragments)
        if (text.find(fragment) != std::string::npos) return true;
    return false;
}

bool is_fragment_ancestor(const std::filesystem::path& path) {
    const std::string text = path_text(path);
    // For "/.config/gcloud" the search from index 1 skips the leading slash and cuts at 8, giving
    // "/.config". A fragment with one component, such as "/.ssh", has no cut and so no ancestor.
    for (std::string_view fragment : kSecretFragments) {
        // Each leading part that ends where a later component of the fragment
        // begins: "/.config" of "/.config/gh", "\AppData\Roaming" of the gnupg one.
        for (size_t cut = fragment.find_first_of("/\\", 1); cut != std::string_view::npos;
             cut = fragment.find_first_of("/\\", cut + 1))
            if (text.ends_with(fragment.substr(0, cut))) return true;
    }
    return false;
}

// Goes by the fixed rows, so relative paths such as "app/.env" work and the answer does not depend
// on whose home folder it is.
bool is_credential_path(std::string_view path) {
    return PlaceTable::fixed().judge_kind(path, Access::Read, PlaceKind::Credential).verdict != Verdict::Open;
}

// `links` is the file's hard link count. With one link the name just tested is taken as enough,
// which saves the folder searches of names_of.
bool is_credential_entry(std::string_view path, unsigned long links) {
    if (is_credential_path(path)) return true;
    if (links <= 1) return false;
    const auto names = names_of(path);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return is_credential_path(name); });
}

// An empty list gives the same answer as a path that no row matches, so callers must not take it
// for a finding about the file.
Judgment PlaceTable::judge(const std::vector<std::string>& names, Access access) const {
    Judgment best;
    for (const std::string& name : names) {
        Judgment one = judge(name, access);
        if (one.verdict > best.verdict) best = std::move(one);
    }
    return best;
}

namespace {

std::string lexical(std::string_view path) {
    std::string text = path_text(std::filesystem::path(std::string(path)).lexically_normal());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Keeps the order in which names were found, which names_of relies on when it takes the last one.
void add_name(std::vector<std::string>& names, std::string name) {
    if (!name.empty() && !among(names, name)) names.push_back(std::move(name));
}

// The path with its first link replaced by what the link holds; "" when no component is a link.
std::string first_link_followed(const std::string& path) {
    // Follows one link per call, so that the caller sees each intermediate name. With /h/cfg
    // holding "../d/cfg", "/h/cfg/x" becomes "/h/../d/cfg/x" and is tidied to "/d/cfg/x".
    const auto parts = pieces(path);
    std::string prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Taken before the component is appended, since a relative target counts from the folder
        // that holds the link.
        const std::string parent = prefix.empty() ? "/" : prefix;
        prefix += "/" + std::string(parts[i]);
        struct stat st;
        // A component that does not exist ends the search; a link before it would already have
        // been followed.
        if (::lstat(prefix.c_str(), &st) != 0) return {};
        if (!S_ISLNK(st.st_mode)) continue;
        char target[PATH_MAX];
        const ssize_t size = ::readlink(prefix.c_str(), target, sizeof target);
        // A result that fills the buffer may have been cut short, and a shortened target would
        // name some other file.
        if (size <= 0 || static_cast<size_t>(size) >= sizeof target) return {};
        // readlink writes no terminating NUL, so the length has to be passed along.
        std::string next(target, static_cast<size_t>(size));
        if (!next.starts_with('/')) next = (parent == "/" ? "" : parent) + "/" + next;
        for (size_t j = i + 1; j < parts.size(); ++j) next += "/" + std::string(parts[j]);
        return lexical(next);
    }
    return {};
}

}  // namespace

std::vector<std::string> names_on_the_way(std::string_view path) {
    std::vector<std::string> names;
    std::error_code error;
    std::string current = lexical(path_text(std::filesystem::absolute(std::string(path), error)));
    if (error) return names;
    add_name(names, current);
    // As many links as the system itself follows on one path.
    for (int hop = 0; hop < 40; ++hop) {
        std::string next = first_link_followed(current);
        // Ends when no link is left or a link leads to itself. Longer cycles run until the hop
        // limit, and add_name drops the repeats.
        if (next.empty() || next == current) break;
        add_name(names, next);
        current = std::move(next);
    }
    // Must stay the last addition, because names_of takes the final element as the file's real
    // place. If the text is already listed nothing is appended, and the list ends with the last
    // name followed.
    add_name(names, settled_path_text(std::string(path)));
    return names;
}

bool goes_by_sensitive_name(const std::filesystem::path& path) {
    // One sensitive name on the way is enough: both a harmless name that leads into "/.ssh" and a
    // name in there that leads out count.
    const auto names = names_on_the_way(path_text(path));
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return is_sensitive_path(name); });
}

std::vector<std::string> names_of(std::string_view path, std::string_view up_to) {
    std::vector<std::string> names = names_on_the_way(path);
    const std::string settled = names.empty() ? std::string() : names.back();
    struct stat st;
    // Other names are looked up for existing regular files; for a folder or a missing entry the
    // names met on the way are the whole answer.
    if (settled.empty() || ::stat(settled.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return names;
    // Links beside it that lead to it, and hard links to it in the same folder.
    const std::filesystem::path entry{settled};
    const std::filesystem::path folder = entry.parent_path();
    // Shared by this folder and the ones above it, so a crowded first folder leaves less for the
    // rest. The home folder's credential files are checked regardless of it.
    size_t budget = 4096;
    for_each_dir_entry(folder, [&](int, std::string_view name, const struct stat& other) {
        if (budget == 0) return;
        --budget;
        const std::string beside = path_text(folder / name);
        if (beside == settled) return;
        if (S_ISLNK(other.st_mode)) {
            struct stat target;
            // Device and inode are compared together, as inode numbers are unique just within one
            // file system. stat follows the link, so a chain of links is recognised too.
            if (::stat(beside.c_str(), &target) == 0 && target.st_dev == st.st_dev && target.st_ino == st.st_ino)
                add_name(names, beside);
        } else if (st.st_nlink > 1 && other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
            add_name(names, beside);
        }
    });
    // A link count of one means that no second hard link exists anywhere, so the wider search is
    // skipped.
    if (st.st_nlink > 1) {
        // The same file elsewhere in the folders above it, up to `up_to` (a ".env" at a project's top).
        std::filesystem::path above = folder;
        // Tests the parent before climbing, which makes `up_to` the last folder searched. For
        // /w/a/b/x with "/w" the folders are /w/a and /w. The direct entries of each are compared,
        // not their other subfolders. The last condition ends the climb at the root, which is its
        // own parent.
        for (int depth = 0; depth < 16 && !up_to.empty() && within(path_text(above.parent_path()), up_to) &&
                            above != above.parent_path();
             ++depth) {
            above = above.parent_path();
            for_each_dir_entry(above, [&](int, std::string_view name, const struct stat& other) {
                if (budget == 0) return;
                --budget;
                if (!S_ISLNK(other.st_mode) && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
                    add_name(names, path_text(above / name));
            });
        }
        // If /home/u/notes.txt is a hard link to ~/.netrc, its own name says nothing; adding the
        // classic name lets the by-name rows recognise the content.
        if (auto home = home_folder()) {
            for (std::string_view classic : kHomeCredentialFiles) {
                const std::filesystem::path named = *home / classic;
                struct stat other;
                if (::stat(named.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
                    add_name(names, path_text(named));
            }
        }
    }
    return names;
}

}  // namespace velsor::fs
