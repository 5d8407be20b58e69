#pragma once
// Turning path text from the page into canonical paths, refusing the ones
// that reach into credential and key stores, and the assistant's tool
// boundary built on the table of places (fs/place_table.hpp).
// Door for: ai, bm25, python.

#include "fs/place_table.hpp"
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

// True when writing `content` to `path` makes a file that git reads as a git
// folder's configuration once the folder holds the rest: it is named "config"
// or "config.worktree" and `content` is a configuration git reads without an
// error. Written first, before the folder shows anything else of git.
bool configures_git(std::string_view path, std::string_view content);

// The one rule, beside the sensitive-path guard, for every tool of the
// assistant, the Safe check of its shell commands, the folder search and
// Python's file guard: the table of places (PlaceTable::current), and for a
// write what the repositories around a path make run later (their
// configuration and what it includes, their hooks, the folders their
// core.hooksPath names and the files those folders link to, a ".git" file,
// any folder that is or is being made a git folder). Taken from the
// environment when made.
class ToolBoundary {
public:
    static ToolBoundary current();

    // Every name of a path (names_of), judged for reading or for writing.
    Judgment judge(const std::vector<std::string>& names, bool writing) const;
    // `path` absolute and canonical (links resolved) as the tools hold it.
    ToolReach reach(std::string_view path, bool writing) const;
    // The same for a path below `workspace` (canonical): a write also asks for
    // what the repositories in and below the workspace make run later
    // wherever it lies (their configurations may include or name a file anywhere).
    ToolReach reach_in(std::string_view path, std::string_view workspace, bool writing) const;
    bool holds_state(std::string_view path) const;
    bool runs_later(std::string_view path) const;

    const PlaceTable& table() const { return m_table; }
    // The table with the repositories in and around `workspace` as rows, for
    // Python's guard, which applies it inside the script and cannot look for them itself.
    PlaceTable table_around(std::string_view workspace) const;
    // The home folder, links resolved ("" when unknown).
    const std::string& home() const { return m_settled_home; }
    // A folder holding one of these (the entry written counted) is a git folder
    // or is being made one; the last two count only together.
    static const std::vector<std::string>& git_folder_markers();

private:
    PlaceTable m_table;
    std::string m_home;
    std::string m_settled_home;  // with the links of its existing part resolved, as the tools' paths are
};

}  // namespace velsor::fs
