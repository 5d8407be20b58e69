#pragma once
// The record a finished chat leaves: its message list as one compact JSON file
// in "transcripts", written in the background; files older than a week go.

#include "ai/records/chat_message.hpp"
#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai {

// The first `limit` characters of `text`, each ASCII letter, digit or "-" kept
// and every other character one "_".
std::string sanitize_name_limited(std::string_view text, size_t limit);

// The notice a chat gets when its transcript could not be written, followed by
// the system's words.
inline constexpr std::string_view kTranscriptFailedNotice = "transcript_failed: ";

// The product folder's "transcripts".
std::filesystem::path transcripts_dir();

// Prunes week-old entries of `folder`, then writes the transcript under a new
// name ("{stamp}_{session}.json", "_1", "_2"… when a name is taken): never
// over another file. Failures go to standard error too. Returns the path
// written, or the system's words for the failure.
Result<std::filesystem::path> save_transcript_task(const std::filesystem::path& folder, const std::string& session_id,
                                                   const std::vector<ChatMessage>& messages,
                                                   std::chrono::system_clock::time_point now);

}  // namespace velsor::ai
