#pragma once
// The Git operations the interface asks for, each on the workspace folder
// `cwd`: one or two runs of git through run_git, answered with git's output, a
// record read from it, or git's error text unchanged. A text argument holding
// a NUL, an empty one where git would store or act on nothing, and a value
// git would store that is white space alone, is refused before git runs
// (check_git_text in git_runner.hpp).

#include "git/git_records.hpp"
#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velsor::git {

constexpr std::chrono::seconds kGitTimeout{10};
constexpr std::chrono::seconds kRemoteTimeout{60};  // pull and push

// is_repo false (a success) when cwd is no repository or git is missing; only
// a failing status run is an error. Looking never takes git's optional locks.
Result<GitStatus> status(const std::string& cwd);
// The same status as its JSON reply text, written straight from git's output.
Result<std::string> status_reply(const std::string& cwd);

Result<std::string> init(const std::string& cwd);
// A failed commit or pull says why with git's standard output as well (where
// "nothing to commit" and a merge conflict are told); a commit that fails for
// want of a name and e-mail address says so, and how to set them.
Result<std::string> commit(const std::string& cwd, const std::string& message);

// `files` are paths as status lists them: relative to the repository's top,
// in git's quoted form where status gives that. They name files, never
// pathspec patterns.
Status stage(const std::string& cwd, const std::vector<std::string>& files);
Status unstage(const std::string& cwd, const std::vector<std::string>& files);

// A name or URL beginning with '-' is refused before git runs: git would
// read it as an option (--upload-pack=... runs a program). Neither may be empty
// or white space alone.
Status remote_add(const std::string& cwd, const std::string& name, const std::string& url);
Result<std::vector<GitRemote>> remote_list(const std::string& cwd);

// Sets user.name, then (only when that worked) user.email, in the repository.
// Neither may be empty or white space alone.
Status config_user(const std::string& cwd, const std::string& username, const std::string& email);

// At most 100 entries, newest first.
Result<std::vector<GitLogEntry>> log(const std::string& cwd, uint32_t count);

// `remote` empty: git's own default. Name checked as for remote_add.
Result<std::string> pull(const std::string& cwd, const std::string& remote);
Result<std::string> push(const std::string& cwd, const std::string& remote);

}  // namespace velsor::git
