#pragma once
// What the user's shell start-up files set up, read without running a shell:
// the variables they export and the functions that export variables. Only
// HOME locates the files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velsor::terminal {

using EnvPair = std::pair<std::string, std::string>;

struct ShellFunction {
    std::string name;
    std::vector<EnvPair> env_vars;
};

// "export NAME=value" (the line already trimmed): the name and the value with
// one pair of matching outer quotes removed; nothing else is expanded.
std::optional<EnvPair> parse_export_line(std::string_view trimmed_line);

// Exports of .bashrc, .zshrc, .bash_profile, .zprofile, .profile; the first of
// a name wins; sorted by lower-cased name, stably.
std::vector<EnvPair> shell_env_vars(const std::filesystem::path& home);

// Functions with exports in .zshrc, .bashrc, .bash_profile, .zprofile, .profile;
// the first function of a name wins.
std::vector<ShellFunction> shell_functions(const std::filesystem::path& home);

// Stable sort by the Unicode lower-cased name, byte by byte.
void sort_env_pairs(std::vector<EnvPair>& pairs);

}  // namespace velsor::terminal
