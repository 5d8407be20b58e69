#pragma once
// The user's ed25519 key pair for Git remotes over SSH: the public half is
// answered, and the pair is made with ssh-keygen when it is missing. The
// private key is never read, logged or replaced.

#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace velsor::git {

// The text of <home>/.ssh/id_ed25519.pub. When neither half exists,
// `ssh-keygen -t ed25519 -C <email> -f <key> -N ""` makes the pair first (no
// time-out, stdin /dev/null). When only the private key exists, its public half
// is derived from it (`ssh-keygen -y`) and written beside it; the private key
// is never replaced. .ssh is created 0700 when missing. Errors: an e-mail
// address holding a NUL (check_git_text), "Cannot get
// home directory", "Failed to create .ssh directory: {}", "Failed to read
// public key: {}", "ssh-keygen not found, please install OpenSSH",
// "Failed to generate SSH key: {}", a key whose public half cannot be derived
// (with how to do it in a terminal), or what ssh-keygen said (never an empty text).
Result<std::string> setup_ssh_key(const std::optional<std::filesystem::path>& home, const std::string& email);

}  // namespace velsor::git
