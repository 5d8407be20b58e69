#pragma once
// Decay memories: an episodic note for every tool output too large for the
// conversation, and the start-up clean-up of the cache that holds the outputs.

#include "ai/memory/memory_store.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace velsor::ai::memory {

inline constexpr float kDecayImportance = 0.3f;  // equals the eviction threshold: never evicted
inline constexpr std::chrono::seconds kDecayCacheAge{86'400};

// data_dir()/velsor/decay-cache; not created here.
std::filesystem::path decay_cache_dir();

// The memory recorded for a tool output of `size` bytes.
Memory decay_memory(const std::string& summary, const std::string& tool, uint64_t size, int64_t now);

// The body of the background task the chat run starts for each large result:
// saves the decay memory; a failure becomes one "[ai:decay] ..." line on
// standard error and nothing else.
void save_decay_memory_task(std::string summary, std::string tool, std::shared_ptr<MemoryStore> store,
                            uint64_t size);

// Deletes every entry of `folder` last written more than a day before `now`,
// as files only (an old sub-folder stays). Every failure is ignored.
void clean_decay_cache(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
void clean_decay_cache();

}  // namespace velsor::ai::memory
