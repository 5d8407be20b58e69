#pragma once
// The user's home folder and environment values read as text, one way everywhere.

#include <filesystem>
#include <optional>
#include <string>

namespace velsor {

// The variable's value when it is set and valid UTF-8 (an empty value is set);
// nothing otherwise.
std::optional<std::string> utf8_env(const char* name);

// The folder a variable names: set, not empty and valid UTF-8, else nothing.
std::optional<std::filesystem::path> env_folder(const char* name);

// USERPROFILE, else HOME. A variable that is empty or not UTF-8 counts as unset:
// an empty home would turn every path built on it into a relative one.
std::optional<std::filesystem::path> home_folder();

}  // namespace velsor
