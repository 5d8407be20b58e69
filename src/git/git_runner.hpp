#pragma once
// The one place where the program runs the `git` program: an argument vector,
// a working folder and a time-out; git's standard output or an error text.

#include "util/result.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velsor::git {

// What the error text of a failed run holds. git says why it failed on standard
// error, except where a merge stops at a conflict: that is told on standard output.
enum class FailureText { Error, OutputThenError };
// Whether the programs a repository's configuration names may start. A run
// that only reads (status, log, remotes, rev-parse) says Off: it gets the
// settings and options of read_only_git.hpp, so that a downloaded repository
// cannot run a program of its own, nor fetch what it lacks, because it is
// looked at.
// Writes the user asks for (stage, commit, push, pull) run as the user's own
// git would.
enum class RepositoryPrograms { Run, Off };

struct ReadOnlySwitches;

// Extra settings of one run, handed to git through its environment so that the
// argument vector stays exactly what the caller asked for.
struct RunSettings {
    std::vector<std::pair<std::string, std::string>> config;  // name, value (as `git -c`)
    std::vector<std::pair<std::string, std::string>> env;     // variables set for git
    FailureText failure_text = FailureText::Error;
    RepositoryPrograms programs = RepositoryPrograms::Run;
    // With Off: the settings read_only_switches() gave for this folder, for a
    // caller that runs git there several times; null reads them for this run.
    const ReadOnlySwitches* switches = nullptr;
    // What git reads on its standard input (a commit message given as "-F -",
    // which no argument bound applies to); none: /dev/null.
    std::optional<std::string> input;
};

// Whether a text given to git may be empty. BlankRefused: a value git stores
// for the user (a name, an e-mail address, a URL), where white space alone is
// no value either. A path may be blank: " " names a file.
enum class EmptyText { Allowed, Refused, BlankRefused };

// A text git is to get (an argument, a value it stores, the folder it runs
// in). git's arguments end at a NUL: one would reach git cut short, and git
// would act on, or store, what is left and report success. The error names
// `what`: "Invalid {what}: it contains a NUL character", "Invalid {what}: it
// is empty" or "Invalid {what}: it holds only white space".
Status check_git_text(std::string_view what, std::string_view value, EmptyText empty);

inline constexpr std::string_view kGitMissing = "Git not installed, please install git first";

// Standard output past this is an error, never a reply that grows without bound.
inline constexpr size_t kMaxGitOutput = 64u << 20;

// Runs `git args...` in `cwd`. Every run has core.fsmonitor=false (a cloned or
// unpacked repository cannot start a program of its own when it is merely
// looked at) and core.quotePath=false (UTF-8 names come back as they are).
// Exit status 0 gives the standard output (not trimmed); any other status
// gives the standard error, trimmed, as the error (with OutputThenError, the
// trimmed standard output, a line feed and that, leaving out an empty one; when
// both are empty, which run failed and how to see more). Other errors:
// "Git not installed, please install git first", "Failed to execute git: {}",
// "Git operation timed out after {}s" (the whole process group is killed),
// "Git output is larger than 64 MiB".
// git never gets a terminal and reads /dev/null: a run that would prompt fails
// or times out instead of waiting for an answer. A folder or an argument
// holding a NUL is refused before git runs (check_git_text).
Result<std::string> run_git(const std::string& cwd, const std::vector<std::string>& args, std::chrono::seconds timeout,
                            const RunSettings& settings = {});

// The same, with the standard output as git wrote it: paths in it may be bytes
// that are not UTF-8.
Result<std::string> run_git_bytes(const std::string& cwd, const std::vector<std::string>& args,
                                  std::chrono::seconds timeout, const RunSettings& settings = {});

}  // namespace velsor::git
