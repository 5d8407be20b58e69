#pragma once
// Turning path text from the page into canonical paths, and refusing the ones
// that reach into credential and key stores or into the program's own files.
// Door for: ai, bm25, python.

#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::fs {

// The error for any path or id holding a NUL byte, refused before the system sees it.
inline constexpr const char* kNulPathError = "Invalid path";

bool has_nul(std::string_view text);

// The path as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when the path text ends with a leading part of one of the guard's
// fragments that have several components ("/home/u/.config" for "/.config/gh"):
// below such a folder lie paths that the guard protects.
bool is_fragment_ancestor(const std::filesystem::path& path);

// The path made absolute with the links of its deepest existing folder
// resolved and the rest appended: where the entry is or would be made.
std::string settled_path_text(const std::filesystem::path& named);

// realpath(3): every link, "." and ".." resolved. nullopt when it fails.
std::optional<std::filesystem::path> canonicalize(const std::filesystem::path& path);

// A path that may or may not exist: canonical when it exists, else canonical
// parent joined with the final name. Refuses sensitive results.
Result<std::filesystem::path> resolve_user_path(const std::string& text);

// A path about to be created: canonical parent joined with the final name,
// whether or not it exists. Refuses sensitive results.
Result<std::filesystem::path> resolve_new_path(const std::string& text);

// Splitting the way the page's paths are meant: repeated and trailing "/"
// ignored, inner "." dropped. parent_of: nullopt for a root or empty text, ""
// for a bare name. final_name_of: nullopt when the last component is not a name.
std::optional<std::string> parent_of(std::string_view text);
std::optional<std::string> final_name_of(std::string_view text);

// An existing entry named by the user, the entry itself and not what a final
// link points at: canonical parent joined with the name (canonical path when
// the text ends in "." or ".."). nullopt when nothing is there.
std::optional<std::filesystem::path> resolve_existing_entry(const std::string& text);

// The guard for an entry that is acted upon itself: its own path text, and for
// a link also the canonical target's text.
bool entry_is_sensitive(const std::filesystem::path& entry);

// For an entry about to be renamed to `destination` (empty: moved to the
// trash): true when it is a folder or a link whose own path or new path is a
// fragment's ancestor. Moving such a folder away would take what the guard
// protects out of its reach; moving a prepared folder there would plant it.
bool entry_moves_guarded_paths(const std::filesystem::path& entry, const std::filesystem::path& destination);

// ---- what the assistant's tools may reach ---------------------------------

// What a tool may do with an entry, wherever the workspace lies.
enum class ToolReach {
    Open,    // nothing of the program's or of what runs later
    Ask,     // writing it makes something run later: the user says first
    Refuse,  // the program's own state: never read, listed into or written
};

// True when the file is one whose content is a credential by its name or
// place: a ".env" file (".env", ".env.*", "*.env"), a login or token file
// (.netrc, .git-credentials, .pgpass, .npmrc, .pypirc, .kube/config,
// .aws/credentials, gh's hosts.yml, ...), what users keep secrets in
// ("credentials*", "secrets.yaml" and the like, a client_secret*.json), a
// key or key store (id_rsa, *.pem, *.key, *.p12, *.pfx, *.jks, *.keystore,
// anything in .ssh), a keyring, or a history of what was typed into a shell,
// a REPL or a database shell (".python_history", ".psql_history",
// "fish_history", "*_history", ...). Judged on the path as the tools resolved
// it (or as git names it), by its components, in any letter case. The
// assistant reads such a file only when the user allows it, and the knowledge
// index never holds one.
bool is_credential_path(std::string_view path);

// True when writing `content` to `path` makes a file that git reads as a git
// folder's configuration once the folder holds the rest: it is named "config"
// or "config.worktree" and `content` is a configuration git reads without an
// error. Written first, before the folder shows anything else of git.
bool configures_git(std::string_view path, std::string_view content);

// True when a path below the workspace (the part below its top) names an
// entry whose name starts with "." or lies in one: where programs keep their
// settings and start-up files, at any depth. Writing there asks; a dot file
// right at the top the writing tools refuse outright.
bool is_hidden_below_top(std::string_view relative);

// The one rule, beside the sensitive-path guard, for every tool of the
// assistant, the Safe check of its shell commands, the folder search and
// Python's file guard. The program's own state is the product folder of the
// data folder (settings, chats and transcripts, memories, snapshots, the
// vault's values, the Python runtime) and the product folder of the
// configuration folder (the vault's key). What runs later is what a session
// runs or reads as code later on: in the home folder the shells' and the X
// session's start-up files, the folders on the search path, Python's user
// site, git's global configuration, the session's environment, desktop
// entries and autostart, the editors' and readline's start-up files and pip's
// configuration, with every file git's configurations include; in any
// repository its configuration and what it includes, its hooks, the folders
// its core.hooksPath names and the hook managers' files; a ".git" file at any
// depth, and any folder that is or is being made a git folder. Taken from the
// environment when made; each folder is kept both as named and with the links
// of its existing part resolved, so that a folder not made yet is protected too.
class ToolBoundary {
public:
    static ToolBoundary current();

    // `path` absolute and canonical (links resolved) as the tools hold it.
    ToolReach reach(std::string_view path, bool writing) const;
    // The same for a path below `workspace` (canonical): a write also asks
    // for every hidden entry below its top (is_hidden_below_top) and for what
    // the repositories in and below the workspace make run later wherever it
    // lies (their configurations may include or name a file anywhere).
    ToolReach reach_in(std::string_view path, std::string_view workspace, bool writing) const;
    bool holds_state(std::string_view path) const;
    bool runs_later(std::string_view path) const;

    // The lists behind the rule, for Python's guard, which applies them inside
    // the script: the files and folders, with those of the repositories in and
    // around `workspace`, since the script cannot look for them itself.
    struct StartUpPlaces {
        std::vector<std::string> files, folders;
    };
    const std::vector<std::string>& state_folders() const { return m_state_folders; }
    StartUpPlaces start_up_places(std::string_view workspace) const;
    // The home folder, links resolved, below which desktop entries run later ("" when unknown).
    const std::string& home() const { return m_settled_home; }
    // Folders whose python*/site-packages below is Python's user site.
    const std::vector<std::string>& user_site_roots() const { return m_user_site_roots; }
    // Names that run later wherever they stand (the hook managers' folders and files).
    static const std::vector<std::string>& names_run_later();
    // Below a component ".git": a later component among these runs later ("hooks", "config").
    static const std::vector<std::string>& repository_parts_run_later();
    // A folder holding one of these (the entry written counted) is a git folder
    // or is being made one; the last two count only together.
    static const std::vector<std::string>& git_folder_markers();

private:
    std::vector<std::string> m_state_folders, m_start_up_files, m_start_up_folders, m_user_site_roots;
    std::vector<std::string> m_global_hook_paths;  // core.hooksPath of the user's and the system's configuration
    std::string m_home;
    std::string m_settled_home;  // with the links of its existing part resolved, as the tools' paths are
};

}  // namespace velsor::fs
