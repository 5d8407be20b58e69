#pragma once
// The places the writing tools never write, judged on the path as the model
// sent it, before it is resolved.

#include <string_view>

namespace velsor::ai::tools {

// True when the path text, "\" taken as "/", names a place the table of
// places refuses to write: a key or credential store (".ssh/", ".aws/", ...),
// an ".env" file (not a committed template such as ".env.example"), a git
// folder's entries (".git/"), ".netrc", ".npmrc", ".pypirc", the shell histories.
bool is_sensitive_tool_path(std::string_view path_text);

// The file workspace's list ("/.ssh", "/etc/shadow", ...), matched as it is.
bool is_workspace_sensitive(std::string_view path_text);

}  // namespace velsor::ai::tools
