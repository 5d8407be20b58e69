#pragma once
// Where the program keeps its own files, and the user's home folder.

#include <filesystem>
#include <optional>

namespace velsor {

// The per-user base folder: LOCALAPPDATA, else APPDATA (an empty value counts
// as set), else XDG_DATA_HOME (when absolute), else $HOME/.local/share, else
// ".". A value that is not UTF-8 counts as unset. Neither created nor checked.
std::filesystem::path data_dir();

// data_dir()/velsor, created (mode 0700 for the folder itself) when missing;
// a failure to create it is left for the later read or write to report.
std::filesystem::path product_dir();

// USERPROFILE, else HOME; nothing when neither is set to UTF-8 text.
std::optional<std::filesystem::path> home_dir();

}  // namespace velsor
