#pragma once
// What git runs or reads on its own in the repositories that hold a path (the
// configuration, the hooks), found from their files without running git.
// Private to fs: the tools reach it through fs::ToolBoundary.

#include <filesystem>
#include <string>
#include <vector>

namespace velsor::fs {

// Every `core.hooksPath` value of a git configuration file and of the files it
// includes (include.path and includeIf.*.path, each taken whatever its
// condition), as written. Missing or unreadable files give none.
std::vector<std::string> configured_hook_paths(const std::filesystem::path& config_file,
                                               const std::filesystem::path& home);

struct RepositoryPlaces {
    std::vector<std::string> files;    // each git folder's config and config.worktree
    std::vector<std::string> folders;  // each git folder's hooks and every hooks path named
};

// For every repository from `folder` up to the root: a work tree's
// ".git" folder or ".git" file, or a folder that is a git folder itself (bare,
// a submodule's under .git/modules). `global_hook_paths`: the values of the
// user's and the system's configuration, which apply in every repository; a
// relative value is taken in the repository's work tree, as git takes it.
// Absolute, lexically normal texts.
RepositoryPlaces repository_places(const std::filesystem::path& folder,
                                   const std::vector<std::string>& global_hook_paths,
                                   const std::filesystem::path& home);

// The same for the repositories around `folder` and those below it, looked
// for a few folders deep (for a guard that cannot look when it is asked).
RepositoryPlaces repository_places_around(const std::filesystem::path& folder,
                                          const std::vector<std::string>& global_hook_paths,
                                          const std::filesystem::path& home);

}  // namespace velsor::fs
