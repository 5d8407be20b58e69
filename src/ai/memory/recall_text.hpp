#pragma once
// What the assistant remembers, as the Markdown block added to a chat's
// system prompt.

#include "ai/memory/memory_store.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velsor::ai::memory {

// "## Relevant Memories" and one section per type present, in the order core,
// procedural, episodic, semantic; the input order is kept inside a section.
// Empty for no memories.
std::string format_memories_for_prompt(std::span<const Memory> memories);

inline constexpr size_t kRecallTextLimit = 1000;

// The recall of one chat request: the five most important core memories and
// the first three hits of the first 200 characters of the last message, only
// those bound to no folder or to `workspace`, ordered by id without repeats,
// formatted and cut to 1,000 bytes (997 characters and "..."). Failures of the
// store count as no memories.
std::string recall_for_chat(MemoryStore& store, std::string_view last_message_text,
                            const std::optional<std::string>& workspace);

}  // namespace velsor::ai::memory
