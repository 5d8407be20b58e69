#pragma once
// Opening the run's memory store: the data folder's "memories" first, then
// private folders of this user in the temporary folders.

#include "ai/memory/memory_store.hpp"

#include <filesystem>
#include <memory>

namespace velsor::ai::memory {

// Tries data_dir/velsor/memories, then $XDG_RUNTIME_DIR/velsor-memories (when
// that folder is the user's own) or a new velsor-memories-XXXXXX, then a new
// velsor-mem-{pid}-XXXXXX, writing a "[memory]" line for each failure. A
// temporary root is used only when it is a real folder of this user that no
// one else may enter. Fails with "Cannot create memory store even in temp
// directory: {}" when all three do.
Result<std::shared_ptr<MemoryStore>> open_run_memory_store(const std::filesystem::path& first_root);

// A folder (not a link) owned by this user without group or other access.
bool is_private_folder(const std::filesystem::path& path);

}  // namespace velsor::ai::memory
