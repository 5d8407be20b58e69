#pragma once
// Paths the assistant's tools keep away from: credentials, keys and histories.

#include <string_view>

namespace velsor::ai::tools {

// The tools' own list (".env", ".git/", ".ssh/", ".npmrc", ...), matched as a
// substring of the lower-cased text anywhere.
bool is_sensitive_tool_path(std::string_view path_text);

// The file workspace's list ("/.ssh", "/etc/shadow", ...), matched as it is.
bool is_workspace_sensitive(std::string_view path_text);

}  // namespace velsor::ai::tools
