#pragma once
// The lists the interface keeps for every window of the program at once: the
// saved chats, the chats on show, the recent folders. Each window is its own
// copy of the program on one data folder, so no window may write back a list
// it read at its start: every change names the records it puts or removes and
// is applied to the file as it stands, under the file's lock.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>

namespace velsor {

// Records (objects with a text "id") newest first, in
// product_dir()/"{name}.json"; `name` is one of kPageListNames.
inline constexpr std::string_view kPageListNames[] = {"saved-chats", "open-chats", "recent-folders"};

// The list as stored; [] when there is none. A file that cannot be read is set
// aside (util/set_aside.hpp) and counts as empty. Error: "Unknown list: {name}".
Result<nlohmann::json> load_page_list(std::string_view name);

// Removes the records of the ids `remove` names, then puts each of `put` in
// front (replacing the record of its id), and keeps the list's newest
// records only. Gives the list as stored. Errors: "Unknown list: {name}",
// "Failed to save {name}: {why}"; nothing changes then.
//
// The open chats are each one window's: a record put there carries this
// copy of the program as its owner, and one that overflows the list goes into
// the saved chats rather than away.
Result<nlohmann::json> change_page_list(std::string_view name, const nlohmann::json& put, const nlohmann::json& remove);

// The newest open chat whose window is gone (the program ended or was killed,
// or this copy's page was loaded again), now owned by this copy; null when
// there is none. Every other chat of a window
// that is gone goes into the saved chats: no other window will show it again.
Result<nlohmann::json> adopt_open_chat();

}  // namespace velsor
