#pragma once
// Going through a folder's entries as the system lists them, each with its
// own status (links not followed).

#include <filesystem>
#include <functional>
#include <string_view>

#include <sys/stat.h>

namespace velsor {

// Calls `visit` for every entry but "." and "..", with the folder's descriptor
// for *at() calls. Entries whose status cannot be read are passed over. False
// when the folder cannot be opened.
bool for_each_dir_entry(const std::filesystem::path& folder,
                        const std::function<void(int dir_fd, std::string_view name, const struct stat& st)>& visit);

}  // namespace velsor
