/*
 * Turns path texts into canonical paths and judges what may be done with them. The resolve
 * functions settle links first and only then ask is_sensitive_path, which compares text and would
 * not see through a link. Separately, ToolBoundary::current() gathers the program's own folders
 * and the places whose content is run later, from the environment, the home folder and git's
 * configuration. Its reach methods then answer Refuse, Ask or Open by comparing a path with those
 * lists and with the repositories around it.
 */
#include "fs/path_guard.hpp"

#include "fs/fs_commands.hpp"
#include "fs/repository_hooks.hpp"
#include "util/data_dir.hpp"
#include "util/home_folder.hpp"
#include "util/text_case.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velsor::fs {
namespace {

// Plain substrings on purpose: no component boundaries and no case folding, so
// ".sshkeys" and "/etc/passwd.bak" are refused too. It errs on the safe side.
constexpr std::array<std::string_view, 30> kSensitiveFragments = {
    "/.ssh", "/.gnupg", "/.aws", "/.kube", "/.docker", "/.config/gcloud", "/.azure", "/etc/shadow",
    "/etc/passwd", "/.bash_history", "/.zsh_history", "/.node_repl_history", "/.npmrc", "/.pypirc",
    "/.config/gh", "/.config/hub",
    "\\.ssh", "\\.gnupg", "\\.aws", "\\.kube", "\\.docker", "\\.config\\gcloud", "\\.azure",
    "\\AppData\\Roaming\\gnupg", "\\.bash_history", "\\.npmrc", "\\.pypirc", "\\.node_repl_history",
    "\\.config\\gh", "\\.config\\hub",
};

// The components are views into the text given to split, which must outlive them.
struct SplitPath {
    bool absolute = false;
    std::vector<std::string_view> components;
};

// Purely textual: "/a//b/./c/" gives absolute with a, b, c, and "./a" gives ".", "a". A ".." is
// kept as written, because what it leads to depends on links that only canonicalize resolves.
SplitPath split(std::string_view text) {
    SplitPath out;
    out.absolute = !text.empty() && text.front() == '/';
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('/', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(i, end - i);
        // A leading "." means "here" and stays; inner ones say nothing.
        if (!part.empty() && !(part == "." && (out.absolute || !out.components.empty())))
            out.components.push_back(part);
        i = end + 1;
    }
    return out;
}

// Adds the slash only where it is missing, so "/" and "etc" give "/etc" and not "//etc".
std::filesystem::path join_name(const std::filesystem::path& parent, const std::string& name) {
    std::string text = parent.native();
    if (text.empty() || text.back() != '/') text += '/';
    text += name;
    return text;
}

// A link whose target is gone counts as not existing, because stat follows it.
bool exists_following_links(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Only the parent has to exist; the last name is appended without being looked up, so this works
// for a file still to be created. A bare name such as "a.md" has an empty parent, which
// canonicalize refuses.
Result<std::filesystem::path> resolve_parent_and_name(const std::string& text) {
    auto parent = parent_of(text);
    if (!parent) return fail("Invalid path");
    auto canonical_parent = canonicalize(*parent);
    if (!canonical_parent) return fail("Cannot access parent directory");
    auto name = final_name_of(text);
    if (!name) return fail("Invalid filename");
    return join_name(*canonical_parent, *name);
}

}  // namespace

// Settles links in a path that need not exist yet, by walking up to the nearest part that does. If
// /home/u/link leads to /data and "new" is missing, /home/u/link/new/a.txt fails twice, then link
// resolves with rest "new/a.txt", giving /data/new/a.txt. An empty result means the path could not
// be made absolute.
std::string settled_path_text(const std::filesystem::path& named) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(named, error).lexically_normal();
    if (error) return {};
    std::filesystem::path existing = absolute, rest;
    while (!existing.empty()) {
        if (auto real = canonicalize(existing)) {
            // When the whole path exists, `rest` is empty and joining it leaves a slash at the
            // end; the loop below trims it, since within() and the comparisons expect none.
            std::filesystem::path whole = *real / rest;
            std::string text = path_text(whole.lexically_normal());
            while (text.size() > 1 && text.back() == '/') text.pop_back();
            return text;
        }
        // The root is its own parent, so without this stop the loop would not end.
        if (existing == existing.root_path()) break;
        rest = existing.filename() / rest;
        existing = existing.parent_path();
    }
    return path_text(absolute);
}

namespace {

// Lists a place both as it is named and with its links resolved, so a path given in either form is
// matched. Duplicates are dropped, which matters because the usual folders and those set by
// variables are often the same.
void add_place(std::vector<std::string>& places, const std::filesystem::path& named) {
    if (named.empty()) return;
    std::error_code error;
    std::string plain = path_text(std::filesystem::absolute(named, error).lexically_normal());
    while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
    for (std::string text : {plain, settled_path_text(named)}) {
        if (text.empty() || error) continue;
        if (std::find(places.begin(), places.end(), text) == places.end()) places.push_back(std::move(text));
    }
}

// True for the folder itself and what lies below it. The character after the prefix must be a
// slash: /home/u/bin holds /home/u/bin/x but not /home/u/binary. The root needs its own case
// because its text already ends in that slash.
bool within(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool within_any(std::string_view path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return within(path, f); });
}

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

// In the home folder, whatever lies below.
constexpr std::string_view kHomeStartUpFolders[] = {
    ".local/bin", "bin", ".vim", ".emacs.d", ".pip", ".config/nvim",
};

// Below the configuration folder (and ~/.config, which some programs read whatever it is set to).
constexpr std::string_view kConfigStartUpFiles[] = {"mimeapps.list"};
// Joined by ToolBoundary::current() to every configuration folder it finds; an entry covers all
// that lies below it.
constexpr std::string_view kConfigStartUpFolders[] = {
    "autostart", "fish", "systemd/user", "environment.d", "git", "nvim", "vim", "emacs", "pip", "nano", "tmux",
    "plasma-workspace/env",
};

// Below the data folder (XDG_DATA_HOME and ~/.local/share).
constexpr std::string_view kDataStartUpFolders[] = {
    "applications", "systemd/user", "dbus-1/services", "nvim/site", "fish/vendor_conf.d", "fish/vendor_functions.d",
};

// Wherever they stand: hook managers run what these hold at the next commit.
const std::vector<std::string> kNamesRunLater = {
    ".husky",   ".githooks",     ".git-hooks", ".lefthook",        "lefthook.yml",      "lefthook.yaml",
    ".lefthook.yml", ".lefthook.yaml", "lefthook-local.yml", ".pre-commit-config.yaml", ".overcommit.yml",
    ".simple-git-hooks.json", ".simple-git-hooks.js", ".simple-git-hooks.cjs", "simple-git-hooks.json",
};

// The pieces of a text between `separator`s, empty ones left out: a path's
// components ("." and ".." as written), the entries of a list such as PATH.
std::vector<std::string_view> pieces_of(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (size_t i = 0; i < text.size();) {
        size_t end = text.find(separator, i);
        if (end == std::string_view::npos) end = text.size();
        if (end > i) pieces.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return pieces;
}

// Compares whole names, not parts of them, over arrays and vectors alike.
template <typename Names>
bool among_names(const Names& names, std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool in_user_site(std::string_view path, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        if (!within(path, root) || path.size() == root.size()) continue;
        const auto below = pieces_of(path.substr(root.size()), '/');
        if (below.size() >= 2 && below[0].starts_with("python") && below[1] == "site-packages") return true;
    }
    return false;
}

// The credential files by their own name.
constexpr std::string_view kCredentialNames[] = {
    ".env",          ".git-credentials", ".netrc",      "_netrc",     ".pgpass",  ".my.cnf",   ".mylogin.cnf",
    ".npmrc",        ".pypirc",          ".yarnrc.yml", ".boto",      ".s3cfg",   ".htpasswd", ".vault-token",
    ".terraformrc",  ".dockercfg",       "id_rsa",      "id_dsa",     "id_ecdsa", "id_ed25519", "id_ecdsa_sk",
    "id_ed25519_sk", "credentials.tfrc.json", ".secrets",
    // Histories that do not end in "_history": what was typed, passwords included.
    ".history", ".histfile", ".lesshst", ".rhistory", ".octave_hist", ".dbshell", ".viminfo", "repl_history.jl",
};
// An ending counts only with something before it, so "server.key" matches and a file named just
// ".key" does not. "_history" takes in names such as ".python_history".
constexpr std::string_view kCredentialEndings[] = {".env", ".pem", ".key", ".p12", ".pfx", ".ppk", ".jks", ".keystore",
                                                   ".kdbx", ".p8", ".pk8", "_history"};
// "secrets.yaml", "secret.json", "secrets" itself: what secrets are kept in, by
// the extensions of data files (a note about secrets, "secrets.md", is not one).
constexpr std::string_view kSecretStems[] = {"secrets", "secret"};
// Compared with everything after the stem, hence the double endings: "secrets.yaml.enc" leaves
// ".yaml.enc". The empty entry lets the bare "secrets" match.
constexpr std::string_view kDataExtensions[] = {"", ".yaml", ".yml", ".json", ".toml", ".ini", ".env", ".conf",
                                                ".cfg", ".properties", ".xml", ".txt", ".enc", ".yaml.enc",
                                                ".yml.enc", ".json.enc"};
// Folders and files by where they stand, matched on whole components.
constexpr std::string_view kCredentialPlaces[] = {
    "/.ssh/",           "/.gnupg/",           "/.password-store/",  "/.aws/",
    "/.kube/",          "/.docker/",          "/.azure/",           "/.config/gcloud/",
    "/.config/gh/",     "/.config/hub/",      "/.local/share/keyrings/", "/.cargo/credentials/",
    "/.cargo/credentials.toml/", "/.gem/credentials/", "/.config/rclone/rclone.conf/",
    "/.config/containers/auth.json/", "/.config/git/credentials/", "/.terraform.d/credentials.tfrc.json/",
    "/.erlang-history/",
};

// Expects a lower-case name without folders, as is_credential_path passes it; the lists hold
// lower-case forms only.
bool names_credential(std::string_view name) {
    if (among_names(kCredentialNames, name) || name.starts_with(".env.")) return true;
    // "credentials", "credentials.json", "credentials-prod.csv"; a Google client's "client_secret_….json".
    if (name.starts_with("credentials") || (name.starts_with("client_secret") && name.ends_with(".json"))) return true;
    for (std::string_view ending : kCredentialEndings)
        if (name.size() > ending.size() && name.ends_with(ending)) return true;
    for (std::string_view stem : kSecretStems)
        if (name.starts_with(stem) && among_names(kDataExtensions, name.substr(stem.size()))) return true;
    return false;
}

}  // namespace

// Judges the last name first, then the folders the path runs through. Unlike is_sensitive_path it
// ignores case and matches whole components.
bool is_credential_path(std::string_view path) {
    // Kept in a variable because `parts` holds views into it.
    const std::string lowered = unicode_lower(path);
    const auto parts = pieces_of(lowered, '/');
    if (parts.empty()) return false;
    if (names_credential(parts.back())) return true;
    // The added slashes let one search match whole components anywhere: ".ssh/config" becomes
    // "/.ssh/config/", and a path ending in ".aws" counts as well, while ".awsome" does not match
    // "/.aws/".
    const std::string bounded = "/" + lowered + "/";
    for (std::string_view place : kCredentialPlaces)
        if (bounded.find(place) != std::string::npos) return true;
    return false;
}

// The name alone would not do, since many programs call a file "config"; the content must read as
// git's configuration too.
bool configures_git(std::string_view path, std::string_view content) {
    const auto parts = pieces_of(path, '/');
    return !parts.empty() && (parts.back() == "config" || parts.back() == "config.worktree") &&
           reads_as_git_configuration(content);
}

// Takes the part of a path below some top folder, so dots in the top folder's own path do not
// count. "src/.cache/a" is hidden; "." and ".." are not hidden names.
bool is_hidden_below_top(std::string_view relative) {
    const auto parts = pieces_of(relative, '/');
    return std::any_of(parts.begin(), parts.end(),
                       [](std::string_view part) { return part.starts_with('.') && part != "." && part != ".."; });
}

// Takes the environment and the git configuration files as they are at this moment. The result
// does not follow later changes, so a caller that needs them must build a new one.
ToolBoundary ToolBoundary::current() {
    ToolBoundary boundary;
    add_place(boundary.m_state_folders, data_dir() / "velsor");
    const std::filesystem::path config = config_dir();
    if (!config.empty()) add_place(boundary.m_state_folders, config / "velsor");
    const auto home = home_folder();
    std::vector<std::filesystem::path> configs, datas;
    if (!config.empty()) configs.push_back(config);
    // A relative value is ignored, as the XDG base directory rules ask; the usual ~/.local/share
    // is added below in any case.
    if (auto xdg_data = env_folder("XDG_DATA_HOME"); xdg_data && xdg_data->is_absolute()) datas.push_back(*xdg_data);
    if (home) {
        // Two forms are kept: the plain one goes to the repository lookups and the PATH
        // comparison, and the settled one is compared with paths whose links are already resolved.
        boundary.m_home = path_text(*home);
        boundary.m_settled_home = settled_path_text(*home);
        for (std::string_view name : kHomeStartUpFiles) add_place(boundary.m_start_up_files, *home / name);
        for (std::string_view name : kHomeStartUpFolders) add_place(boundary.m_start_up_folders, *home / name);
        // A program that ignores XDG_CONFIG_HOME still reads the usual place.
        configs.push_back(*home / ".config");
        datas.push_back(*home / ".local" / "share");
        add_place(boundary.m_user_site_roots, *home / ".local" / "lib");
        // Every other folder of the search path that lies in the home folder.
        const std::string home_text = boundary.m_home;
        if (auto search = utf8_env("PATH")) {
            // A program placed in such a folder would be run by its name alone. The home folder
            // itself is left out by the length test, because listing it would make every write in
            // it a matter for asking.
            for (const auto entry : pieces_of(*search, ':'))
                if (entry.starts_with('/') && entry.size() > home_text.size() && within(entry, home_text))
                    add_place(boundary.m_start_up_folders, std::string(entry));
        }
    }
    // Python takes this folder in place of ~/.local, so its "lib" is a root just like the one
    // above.
    if (auto user_base = env_folder("PYTHONUSERBASE"); user_base && user_base->is_absolute())
        add_place(boundary.m_user_site_roots, *user_base / "lib");
    for (const auto& folder : configs) {
        for (std::string_view name : kConfigStartUpFiles) add_place(boundary.m_start_up_files, folder / name);
        for (std::string_view name : kConfigStartUpFolders) add_place(boundary.m_start_up_folders, folder / name);
    }
    for (const auto& folder : datas)
        for (std::string_view name : kDataStartUpFolders) add_place(boundary.m_start_up_folders, folder / name);

    // Hooks paths that every repository of this user takes.
    std::vector<std::filesystem::path> global_configs = {"/etc/gitconfig"};
    if (auto system = env_folder("GIT_CONFIG_SYSTEM")) global_configs.push_back(*system);
    if (auto global = env_folder("GIT_CONFIG_GLOBAL")) global_configs.push_back(*global);
    for (const auto& folder : configs) global_configs.push_back(folder / "git" / "config");
    if (home) global_configs.push_back(*home / ".gitconfig");
    const std::filesystem::path home_path = home ? *home : std::filesystem::path();
    for (const auto& file : global_configs) {
        // The files these variables name are the user's configuration wherever they lie.
        if (file != "/etc/gitconfig") add_place(boundary.m_start_up_files, file);
        ConfigurationReach reach = read_configuration(file, home_path);
        // What it includes git reads as this configuration.
        for (const auto& included : reach.included) add_place(boundary.m_start_up_files, included);
        // An absolute value and one below "~/" name one fixed folder and join the start-up
        // folders. A relative one such as ".hooks" means a different folder in each repository, so
        // it can only be judged in runs_later, which passes this list to repository_places. The
        // value is moved last because the lines above still read it.
        for (auto& value : reach.hook_paths) {
            // One that names a fixed folder holds hooks wherever a repository lies.
            if (value.starts_with('/')) add_place(boundary.m_start_up_folders, value);
            else if (value.starts_with("~/") && home) add_place(boundary.m_start_up_folders, *home / value.substr(2));
            boundary.m_global_hook_paths.push_back(std::move(value));
        }
    }
    return boundary;
}

const std::vector<std::string>& ToolBoundary::names_run_later() { return kNamesRunLater; }

// Common words such as "config" mean something here only below a ".git" component, which
// runs_later checks first.
const std::vector<std::string>& ToolBoundary::repository_parts_run_later() {
    static const std::vector<std::string> parts = {"hooks", "config", "config.worktree"};
    return parts;
}

const std::vector<std::string>& ToolBoundary::git_folder_markers() { return fs::git_folder_markers(); }

bool ToolBoundary::holds_state(std::string_view path) const { return within_any(path, m_state_folders); }

// Tells whether writing this path could cause something to be run later. The comparisons with the
// gathered lists and names come first; the questions about surrounding repositories come last. The
// path should be in canonical form, as the lists are compared letter by letter.
bool ToolBoundary::runs_later(std::string_view path) const {
    const auto among = [](const std::vector<std::string>& list, std::string_view item) { return among_names(list, item); };
    if (among(m_start_up_files, path) || within_any(path, m_start_up_folders)) return true;
    if (in_user_site(path, m_user_site_roots)) return true;
    const auto parts = pieces_of(path, '/');
    bool below_git = false;
    for (std::string_view part : parts) {
        if (among(kNamesRunLater, part)) return true;
        if (below_git && among(repository_parts_run_later(), part)) return true;
        // Set after the tests, so it applies to the components that follow: in
        // /r/.git/hooks/pre-commit, "hooks" matches, whereas /r/hooks/x passes this loop. Depth
        // does not matter, so /r/.git/modules/sub/config matches too.
        below_git = below_git || part == ".git";
    }
    // A ".git" file makes the folder it stands in a work tree of whatever it names.
    if (!parts.empty() && parts.back() == ".git") return true;
    // The desktop starts what a desktop entry names, wherever in the home folder it lies.
    if (!m_settled_home.empty() && within(path, m_settled_home) && !parts.empty() &&
        unicode_lower(parts.back()).ends_with(".desktop"))
        return true;
    const std::filesystem::path named{std::string(path)};
    if (in_git_folder_to_be(named)) return true;
    const RepositoryPlaces around = repository_places(named.parent_path(), m_global_hook_paths, m_home);
    return among(around.files, path) || within_any(path, around.folders);
}

// Gives the places as lists, for callers that need them all at once and not an answer about one
// path. Without a workspace only the fixed ones are returned; with one, those of the repositories
// around it are added.
ToolBoundary::StartUpPlaces ToolBoundary::start_up_places(std::string_view workspace) const {
    StartUpPlaces places{m_start_up_files, m_start_up_folders};
    if (workspace.empty()) return places;
    RepositoryPlaces repositories = repository_places_around(std::string(workspace), m_global_hook_paths, m_home);
    for (auto& file : repositories.files) places.files.push_back(std::move(file));
    for (auto& folder : repositories.folders) places.folders.push_back(std::move(folder));
    return places;
}

// The program's own folders are refused for reading as well as writing, and are tested first so
// that Refuse wins over Ask. Places that run later matter only for writing; reading them stays
// open.
ToolReach ToolBoundary::reach(std::string_view path, bool writing) const {
    if (holds_state(path)) return ToolReach::Refuse;
    if (writing && runs_later(path)) return ToolReach::Ask;
    return ToolReach::Open;
}

// Only ever stricter than reach(): an answer other than Open is passed on, and a read or a path
// outside the workspace gets no further test.
ToolReach ToolBoundary::reach_in(std::string_view path, std::string_view workspace, bool writing) const {
    const ToolReach near = reach(path, writing);
    if (near != ToolReach::Open || !writing || !within(path, workspace)) return near;
    // Skips the workspace and the slash after it: with /home/u/notes (13 characters) the rest of
    // /home/u/notes/.x/a starts at 14 and is ".x/a". The root already ends in its slash, so
    // nothing is added there. When the path is the workspace itself, the min keeps substr from
    // throwing.
    const std::string_view relative = path.substr(std::min(path.size(), workspace.size() + (workspace == "/" ? 0 : 1)));
    if (is_hidden_below_top(relative)) return ToolReach::Ask;
    const StartUpPlaces around = start_up_places(workspace);
    if (among_names(around.files, path) || within_any(path, around.folders)) return ToolReach::Ask;
    return ToolReach::Open;
}

// System calls stop at the first NUL, so the text that was checked and the file that is opened
// could differ.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// For comparing and showing only: ill-formed bytes become U+FFFD, so the text may not name the
// file on disk any more.
std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

// Follows no links and completes no relative path. The fragments begin with a separator, which is
// why the resolve functions hand over an absolute canonical path.
bool is_sensitive_path(const std::filesystem::path& path) {
    const std::string text = path_text(path);
    for (std::string_view fragment : kSensitiveFragments)
        if (text.find(fragment) != std::string::npos) return true;
    return false;
}

// Tells whether a guarded place could lie below this path: "/etc" is one because of "/etc/passwd".
// A fragment of one component, such as "/.ssh", has no inner separator and adds nothing here.
bool is_fragment_ancestor(const std::filesystem::path& path) {
    const std::string text = path_text(path);
    for (std::string_view fragment : kSensitiveFragments) {
        // Each leading part that ends where a later component of the fragment
        // begins: "/.config" of "/.config/gh", "\AppData\Roaming" of the gnupg one.
        for (size_t cut = fragment.find_first_of("/\\", 1); cut != std::string_view::npos;
             cut = fragment.find_first_of("/\\", cut + 1))
            if (text.ends_with(fragment.substr(0, cut))) return true;
    }
    return false;
}

// Needs the whole path to exist, its last part included. When realpath fails its errno is left for
// the caller, and read_guarded_file reads it; the early return for empty or NUL-holding paths sets
// none.
std::optional<std::filesystem::path> canonicalize(const std::filesystem::path& path) {
    if (path.empty() || has_nul(path.native())) return std::nullopt;
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::filesystem::path(buffer);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives an empty text, not
// nothing. The root and a lone "." have no parent.
std::optional<std::string> parent_of(std::string_view text) {
    SplitPath parts = split(text);
    if (parts.components.empty()) return std::nullopt;
    if (parts.components.size() == 1 && parts.components.front() == "." && !parts.absolute) return std::nullopt;
    std::string out = parts.absolute ? "/" : "";
    for (size_t i = 0; i + 1 < parts.components.size(); ++i) {
        if (i > 0) out += '/';
        out += parts.components[i];
    }
    return out;
}

// A "." or ".." at the end names no entry of its own, so there is no name to create or rename. A
// slash at the end is ignored: "a/" gives "a".
std::optional<std::string> final_name_of(std::string_view text) {
    SplitPath parts = split(text);
    if (parts.components.empty()) return std::nullopt;
    std::string_view last = parts.components.back();
    if (last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

// What exists is resolved through all its links, the last one included, so the check sees the real
// target. For what does not exist only the parent is resolved. The check comes after both
// branches, on the path the caller will use.
Result<std::filesystem::path> resolve_user_path(const std::string& text) {
    if (has_nul(text)) return fail(kNulPathError);
    std::filesystem::path result;
    if (exists_following_links(text)) {
        auto canonical = canonicalize(text);
        if (!canonical) return fail("Cannot access path");
        result = std::move(*canonical);
    } else {
        result = VELSOR_TRY(resolve_parent_and_name(text));
    }
    if (is_sensitive_path(result)) return fail("Permission denied");
    return result;
}

// Does not resolve the last name even if something is already there, so a link at that name yields
// the link's own path and not its target.
Result<std::filesystem::path> resolve_new_path(const std::string& text) {
    if (has_nul(text)) return fail(kNulPathError);
    auto result = VELSOR_TRY(resolve_parent_and_name(text));
    if (is_sensitive_path(result)) return fail("Permission denied");
    return result;
}

// Resolves the folder but not the entry, so for a link the caller gets the link itself and not
// what it points to. Texts without a final name, such as "/" or "a/..", are resolved whole.
std::optional<std::filesystem::path> resolve_existing_entry(const std::string& text) {
    if (has_nul(text)) return std::nullopt;
    auto name = final_name_of(text);
    auto parent = parent_of(text);
    if (!name || !parent) return canonicalize(text);
    auto canonical_parent = canonicalize(*parent);
    if (!canonical_parent) return std::nullopt;
    std::filesystem::path entry = join_name(*canonical_parent, *name);
    struct stat st;
    // lstat also finds a link whose target is gone, which must still count as an entry.
    if (::lstat(entry.c_str(), &st) != 0) return std::nullopt;
    return entry;
}

// Covers what checking the entry's own path misses: moving ~/.config elsewhere takes ~/.config/gh
// out from under its fragment. The destination is tested the same way when one is given. A missing
// entry answers false.
bool entry_moves_guarded_paths(const std::filesystem::path& entry, const std::filesystem::path& destination) {
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;  // a file holds nothing below it
    return is_fragment_ancestor(entry) || (!destination.empty() && is_fragment_ancestor(destination));
}

// A link counts by its own path and by where it leads, so a harmless name pointing into ~/.ssh is
// caught. If the target cannot be resolved, only the link's own path decides.
bool entry_is_sensitive(const std::filesystem::path& entry) {
    if (is_sensitive_path(entry)) return true;
    struct stat st;
    if (::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        auto target = canonicalize(entry);
        if (target && is_sensitive_path(*target)) return true;
    }
    return false;
}

}  // namespace velsor::fs
