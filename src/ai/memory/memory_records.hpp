#pragma once
// The long-term memory's records and files: one JSON file per memory in a
// folder named after its type, and index.json mapping every id to a summary.

#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velsor::ai::memory {

enum class MemoryType { Core, Episodic, Procedural, Semantic };

inline constexpr MemoryType kMemoryTypes[] = {MemoryType::Core, MemoryType::Episodic, MemoryType::Procedural,
                                              MemoryType::Semantic};

// "core", "episodic", "procedural", "semantic": the JSON value and the folder name.
std::string_view memory_type_name(MemoryType type);
// Exactly one of the four names.
std::optional<MemoryType> memory_type_named(std::string_view name);
// Full Unicode lower-casing first, no trimming; else "Invalid memory type: {}".
Result<MemoryType> memory_type_from_str(std::string_view text);

struct MemoryMetadata {
    std::vector<std::string> tags;
    std::string source;
    std::optional<std::string> workspace_path;
};

struct Memory {
    std::string id;
    std::string content;
    MemoryType memory_type = MemoryType::Episodic;
    float importance = 0.0f;
    MemoryMetadata metadata;
    int64_t created_at = 0;
    int64_t accessed_at = 0;
    int32_t access_count = 0;
};

struct IndexEntry {
    std::string type;
    float importance = 0.0f;
    std::optional<std::string> workspace;
    std::vector<std::string> tags;
};

struct MemoryIndex {
    uint32_t version = 1;
    std::unordered_map<std::string, IndexEntry> memories;
};

// Ids become file names: only letters, digits, "-" and "_", 1 to 128 bytes.
// The system itself makes UUIDs; anything else read from disk is refused.
bool is_safe_memory_id(std::string_view id);

std::string serialize_memory(const Memory& memory);
std::string serialize_memory_index(const MemoryIndex& index);
Result<Memory> deserialize_memory(std::string_view text);
Result<MemoryIndex> deserialize_memory_index(std::string_view text);

// The shortest decimal that reads back as the same float, keeping ".0".
std::string float_text(float value);

std::filesystem::path memory_file_path(const std::filesystem::path& root, std::string_view type_name,
                                       std::string_view id);
// Whole-file replacement; the type folder must exist.
Status write_memory_file(const std::filesystem::path& root, const Memory& memory);
Result<Memory> read_memory_file(const std::filesystem::path& root, std::string_view type_name, std::string_view id);
// A whole file that must be UTF-8 text; errors in the system's words.
Result<std::string> read_utf8_file(const std::filesystem::path& path);
Status write_memory_index(const std::filesystem::path& root, const MemoryIndex& index);

}  // namespace velsor::ai::memory
