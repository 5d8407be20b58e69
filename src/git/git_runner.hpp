#pragma once
// The one place where the program runs the `git` program: an argument vector,
// a working folder and a time-out; git's standard output or an error text.

#include "util/result.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace velsor::git {

// Runs `git args...` in `cwd`. Exit status 0 gives the standard output (lossy
// UTF-8, not trimmed); any other status gives the standard error, trimmed, as
// the error. Other errors: "Git not installed, please install git first",
// "Failed to execute git: {}", "Failed to wait for git: {}",
// "Git operation timed out after {}s" (the whole process group is killed).
// git never gets a terminal: a run that would prompt fails instead of hanging.
Result<std::string> run_git(const std::string& cwd, const std::vector<std::string>& args, std::chrono::seconds timeout);

}  // namespace velsor::git
