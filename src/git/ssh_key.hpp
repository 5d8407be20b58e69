#pragma once
// The user's ed25519 key pair for Git remotes over SSH: the public half is
// answered, and the pair is made with ssh-keygen when it is missing. The
// private key is never read, logged or replaced.

#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace velsor::git {

// The text of <home>/.ssh/id_ed25519.pub. When the pair is not complete,
// `ssh-keygen -t ed25519 -C <email> -f <key> -N ""` runs first (no time-out,
// stdin /dev/null, so it cannot be told to overwrite an existing key).
// .ssh is created 0700 when missing. Errors: "Cannot get home directory",
// "Failed to create .ssh directory: {}", "Failed to read public key: {}",
// "ssh-keygen not found, please install OpenSSH",
// "Failed to generate SSH key: {}", or ssh-keygen's standard error unchanged.
Result<std::string> setup_ssh_key(const std::optional<std::filesystem::path>& home, const std::string& email);

}  // namespace velsor::git
