#pragma once
// The shell tool's body: rating, asking the user, running /bin/sh -c in the workspace.

#include "ai/tool/tool.hpp"
#include "ai/tools/shell_git.hpp"
#include "ai/tools/user_confirmation.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace velsor::ai::tools {

inline constexpr std::chrono::seconds kShellTimeLimit{30};

std::string run_shell_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask);

// Runs the command and puts the outcome into words for the model.
std::string run_shell_command(const std::string& command, std::string_view cwd,
                              std::chrono::milliseconds time_limit = kShellTimeLimit, const ShellRunExtras& extras = {});

}  // namespace velsor::ai::tools
