#pragma once
// Confining the paths the model names to the open workspace folder. The file
// tools act on the path this returns, never on the text the model sent.

#include <optional>
#include <string>
#include <string_view>

namespace velsor::ai::tools {

// "Access denied: path '{}' is outside the current workspace." with the path as sent.
std::string access_denied(std::string_view path_as_sent);

enum class MissingFolders {
    Refuse,  // a path that does not exist must have an existing parent folder
    Allow,   // folders still to be created are accepted when the deepest existing
             // one is inside the workspace and the rest are plain names
};

// The canonical path text inside `workspace`, or nullopt (refused). Both "/"
// and "\" separate components; "." and ".." are resolved before links are. A
// final link whose target is missing is refused: writing there would create
// the target wherever it points.
std::optional<std::string> resolve_workspace_path(std::string_view path, std::string_view workspace,
                                                  MissingFolders missing = MissingFolders::Refuse);

// True when the path, joined to the workspace as resolve_workspace_path joins
// it, ends in a symbolic link. resolve_workspace_path gives the link's target,
// which the tools act on once it is accepted.
bool names_link(std::string_view path, std::string_view workspace);

// What the writing tools add to their answer when `path` is a link: the
// target was written and the link kept ("" when it is none).
std::string link_note(std::string_view path, std::string_view workspace);

// True when the path as sent ends in a separator, and so names a folder.
bool names_folder(std::string_view path);

// The part of an accepted path below the workspace ("" for the workspace itself).
std::string workspace_relative(std::string_view accepted, std::string_view workspace);

}  // namespace velsor::ai::tools
