#pragma once
// Where the program keeps its own files. The home folder is util/home_folder.hpp.

#include <filesystem>

namespace velsor {

// The per-user base folder: LOCALAPPDATA, else APPDATA (an empty value counts
// as set), else XDG_DATA_HOME (when absolute), else $HOME/.local/share, else
// ".". A value that is not UTF-8 counts as unset. Neither created nor checked.
std::filesystem::path data_dir();

// The per-user configuration folder: XDG_CONFIG_HOME when absolute, else
// .config in the home folder (util/home_folder.hpp); empty without either.
// Neither created nor checked.
std::filesystem::path config_dir();

// data_dir()/velsor, created (mode 0700 for the folder itself) when missing;
// a failure to create it is left for the later read or write to report.
std::filesystem::path product_dir();

}  // namespace velsor
