#pragma once
// The records the Git commands answer, and the readers of git's output that
// build them. Each record turns into JSON with its keys in declared order.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::git {

struct GitFileStatus {
    std::string path;    // as git prints it, relative to the repository's top
    std::string status;  // one porcelain status letter
    bool staged = false; // the letter is the index column
    // An unmerged file: git's two letters (DD AU UD UA DU AA UU), listed once
    // with status "U"; empty for every other entry, which then has no such key.
    std::string conflict;
    // An unstaged entry of a submodule whose work tree differs from what the
    // index records: git's three letters <c><m><u> ("C" a commit other than
    // the recorded one is checked out, "M" tracked files changed inside it,
    // "U" untracked files inside it, "." for each that is not so). Only a "C"
    // gives the entry something to stage; empty for every other entry, which
    // then has no such key.
    std::string submodule;
};

struct GitStatus {
    bool is_repo = false;
    std::string branch;  // empty when git names none (detached HEAD)
    std::vector<GitFileStatus> files;
    // What git is in the middle of ("merge", "rebase", "cherry-pick",
    // "revert"); empty, and then no such key, when nothing is.
    std::string operation;
};

struct GitRemote {
    std::string name;
    std::string url;
    // The remote the current branch pushes to and pulls from; the key is
    // written only for that one.
    bool upstream = false;
};

struct GitLogEntry {
    std::string hash;
    std::string message;
    std::string author;
    std::string date;
};

nlohmann::ordered_json to_json(const GitFileStatus& file);
nlohmann::ordered_json to_json(const GitStatus& status);
nlohmann::ordered_json to_json(const GitRemote& remote);
nlohmann::ordered_json to_json(const GitLogEntry& entry);

// What `git status --porcelain=v2 -z` output says of the submodules it lists
// whose work tree differs from what the index records: each one's path (its
// bytes, relative to the repository's top) and the <c><m><u> of its
// "S<c><m><u>" field. Files, and submodules with nothing to tell, are left out.
using SubmoduleStates = std::map<std::string, std::string, std::less<>>;
SubmoduleStates parse_submodule_states(std::string_view output);

// Entries of `git status --porcelain=v1 -z` output (names as their bytes, a
// NUL after each, a rename's new name before its old one), in git's order: a
// staged entry for a letter in the index column, then an unstaged one for a
// letter in the work-tree column ("??" gives one unstaged "?"), which carries
// the state `submodules` give for its name as `submodule`; an unmerged
// file is one entry, neither staged nor unstaged, that carries its two
// letters as `conflict`. A name is
// listed as it is; only one that is not UTF-8, or that would read as git's
// quoted form, is given in that form, so that every listed path, handed back
// to stage or unstage, names its file exactly. A rename or copy lists
// "old -> new", a side holding that arrow itself in the quoted form.
std::vector<GitFileStatus> parse_porcelain(std::string_view output, const SubmoduleStates& submodules = {});

// The JSON text of GitStatus{is_repo, branch, parse_porcelain(porcelain,
// submodules), operation}, byte for byte, written straight from git's output:
// a status of a few hundred thousand paths never holds a record per entry
// beside it.
std::string status_json(bool is_repo, std::string_view branch, std::string_view porcelain,
                        std::string_view operation = {}, const SubmoduleStates& submodules = {});

// `git remote -v` output: the first line of each remote name gives its URL.
// A line is the name (never holding white space), a tab, the URL (which may),
// and git's mark " (fetch)" or " (push)", after which a partial clone's
// filter may follow (" [blob:none]").
std::vector<GitRemote> parse_remotes(std::string_view output);

// The fields of a log line are parted by a NUL, which no subject, name or date
// git prints can hold ('|' or any other printable character can be in a
// subject). Lines are commits: a subject is one line, and so is a name.
inline constexpr char kLogFieldSeparator = '\0';
inline constexpr std::string_view kLogFormat = "--pretty=format:%H%x00%s%x00%an%x00%ai";

// `git log` output in kLogFormat; a line that does not give exactly four
// fields is skipped.
std::vector<GitLogEntry> parse_log(std::string_view output);

}  // namespace velsor::git
