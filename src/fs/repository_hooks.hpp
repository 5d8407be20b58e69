#pragma once
// What git runs or reads on its own in the repositories that hold a path (the
// configuration, the hooks), found from their files without running git.
// Private to fs: the tools reach it through fs::ToolBoundary.

#include <filesystem>
#include <string>
#include <vector>

namespace velsor::fs {

// What git takes from a configuration file and from the files it includes
// (include.path and includeIf.*.path, each taken whatever its condition,
// relative to the including file, "~/" in the home folder, as deep as git
// follows them): every `core.hooksPath` value as written, and every included
// file, whether it exists or not, since git reads it as the configuration
// itself once it is there. Missing or unreadable files give nothing more.
struct ConfigurationReach {
    std::vector<std::string> hook_paths;
    std::vector<std::filesystem::path> included;
};
ConfigurationReach read_configuration(const std::filesystem::path& config_file, const std::filesystem::path& home);

// True when `text` is a git configuration that git would read without an
// error and that sets at least one variable: every line a section header, a
// variable, a comment or blank, and no variable before the first section.
bool reads_as_git_configuration(std::string_view text);

// True when the entry at `path` (absolute, lexically normal) lies in a folder
// that is, or with this entry would become, a git folder: one that holds a
// HEAD, a commondir or a packed-refs, or both an objects and a refs folder, the
// entry itself counted (git takes a folder as a git folder only when it has a
// HEAD, objects and refs, so no folder becomes one without such a write); or
// where the entry has the shape of git's own files below such a folder
// (objects/ab/<id>, objects/pack/pack-*, objects/info/alternates or packs, refs/heads/*,
// refs/tags/*, refs/remotes/*). Ordinary notes have none of these names together.
bool in_git_folder_to_be(const std::filesystem::path& path);

// The names that make a folder a git folder alone, and the two that do it together.
const std::vector<std::string>& git_folder_markers();

struct RepositoryPlaces {
    std::vector<std::string> files;    // each git folder's config and config.worktree, and the files they include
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
