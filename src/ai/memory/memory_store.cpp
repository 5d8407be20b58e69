/*
 * Keeps each memory as a JSON file in a folder for its type, with index.json recording type,
 * importance, workspace and tags by id. memory_store_open loads or rebuilds that index and hands
 * it to a FileMemoryStore, whose lookups find an id's type there and then read the file it leads
 * to. Index changes go through change_index_locked, which rereads index.json, applies the change
 * and writes the result under the file's lock. The mutex covers the index in memory, so lookups
 * copy ids and types out and release it before they read memory files.
 */
#include "ai/memory/memory_store.hpp"
#include "ai/memory/note_limit.hpp"

#include "util/file_writer.hpp"
#include "util/set_aside.hpp"
#include "util/store_lock.hpp"
#include "util/text_case.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace velsor::ai::memory {
namespace {

namespace fs = std::filesystem;

// Diagnostics name the offending text as a JSON string, so that whatever it
// holds cannot forge a line of its own.
void report_skipped(std::string_view what, std::string_view id) {
    // dump() throws on invalid UTF-8, so the id passes through utf8::lossy first.
    std::string quoted = nlohmann::json(utf8::lossy(id)).dump();
    std::fprintf(stderr, "[memory] Skipped %.*s %s: its id or type cannot name a memory file\n",
                 static_cast<int>(what.size()), what.data(), quoted.c_str());
}

// Both the id and the type become parts of a file path, so an entry read from disk must pass both
// checks before a path is built from it.
bool is_safe_entry(const std::string& id, const IndexEntry& entry) {
    return is_safe_memory_id(id) && memory_type_named(entry.type).has_value();
}

IndexEntry entry_of(const Memory& m) {
    return IndexEntry{std::string(memory_type_name(m.memory_type)), m.importance, m.metadata.workspace_path,
                      m.metadata.tags};
}

// Drops the reason of a failed read: callers treat a missing file and an unreadable one alike.
std::optional<std::string> read_text_file(const fs::path& path) {
    auto text = read_utf8_file(path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The error_code form of remove does not throw, so a file that is already gone or cannot be
// removed does not stop the save, eviction or delete that asked for it.
void remove_file_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Importance, highest first; a NaN counts as equal to any importance.
bool more_important(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    return a > b;
}
bool equally_important(float a, float b) { return !more_important(a, b) && !more_important(b, a); }

// Entries are keyed by the id inside the record, not by the file name, and take their type from
// the record too. When two folders hold the same id, the folder later in kMemoryTypes replaces the
// earlier entry. Files that cannot be read or parsed are passed over without a line.
Result<MemoryIndex> rebuild_index(const fs::path& root) {
    MemoryIndex index;
    index.version = 1;
    for (MemoryType type : kMemoryTypes) {
        fs::path folder = root / std::string(memory_type_name(type));
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        fs::directory_iterator it(folder, ec);
        if (ec) {
            std::fprintf(stderr, "[memory] Cannot read the memory folder %s: %s\n", folder.c_str(), ec.message().c_str());
            continue;
        }
        // increment(ec) stands in for ++it, which would throw when reading the folder fails
        // midway; the entries found until then stay.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::path& path = it->path();
            if (path.extension() != ".json") continue;
            auto text = read_text_file(path);
            if (!text) continue;
            auto memory = deserialize_memory(*text);
            if (!memory) continue;
            if (!is_safe_memory_id(memory->id)) {
                report_skipped("memory file with id", memory->id);
                continue;
            }
            index.memories[memory->id] = entry_of(*memory);
        }
    }
    // A full disk keeps the index from being written: the memories are still
    // read from it; the next save writes it or fails with its own error.
    if (auto written = write_memory_index(root, index); !written)
        std::fprintf(stderr, "[memory] The rebuilt memory index was not written: %s\n", written.error().c_str());
    return index;
}

}  // namespace

Result<std::unique_ptr<FileMemoryStore>> memory_store_open(const fs::path& root) {
    // What the assistant remembers of the user is theirs alone. A folder that
    // cannot be made leaves the store as it can be read: its saves then fail
    // with their own errors, and nothing is kept anywhere else meanwhile.
    for (MemoryType type : kMemoryTypes) {
        if (int error_number = make_private_folder(root / std::string(memory_type_name(type))))
            std::fprintf(stderr, "[memory] Cannot create the memory folder %s: %s\n",
                         (root / std::string(memory_type_name(type))).c_str(),
                         std::generic_category().message(error_number).c_str());
    }
    make_private_folder(root);
    std::optional<MemoryIndex> index;
    const fs::path index_file = root / "index.json";
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as present and is set
    // aside as unreadable instead of passing for a missing index.
    if (fs::exists(fs::symlink_status(index_file, ec))) {
        auto text = read_utf8_file(index_file);
        // A failed read is turned into a failed parse, so both end in the one branch that sets the
        // file aside.
        auto parsed = text ? deserialize_memory_index(*text) : Result<MemoryIndex>(fail(text.error()));
        if (parsed) {
            index = std::move(*parsed);
        } else {
            // Rebuilt from the memory files below; the damaged index is kept and named.
            (void)set_aside_unreadable(index_file, parsed.error(), "memory");
        }
    }
    if (index) {
        for (auto it = index->memories.begin(); it != index->memories.end();) {
            if (is_safe_entry(it->first, it->second)) {
                ++it;
                continue;
            }
            // Reported before the erase, which destroys the key that it->first refers to.
            report_skipped("index entry", it->first);
            it = index->memories.erase(it);
        }
    } else {
        auto rebuilt = rebuild_index(root);
        if (!rebuilt) return fail(rebuilt.error());
        index = std::move(*rebuilt);
    }
    return std::make_unique<FileMemoryStore>(root, std::move(*index));
}

// Counts index entries, whether or not their files can still be read.
size_t FileMemoryStore::size() const {
    std::lock_guard lock(m_mutex);
    return m_index.memories.size();
}

Result<std::string> FileMemoryStore::save(Memory memory) {
    VELSOR_TRY(check_note_size(memory.content, "memory"));
    if (memory.id.empty()) memory.id = new_uuid_v4();
    // A given id becomes a file name, so it is checked before anything is written.
    if (!is_safe_memory_id(memory.id)) return fail(fmt::format("Invalid memory id: {}", memory.id));
    // The file reaches the disk before the index names it: if the index change then fails, a later
    // rebuild can still find the memory.
    VELSOR_TRY(write_memory_file(m_root, memory));

    std::lock_guard lock(m_mutex);
    std::optional<std::string> moved_from;
    VELSOR_TRY(change_index_locked([&] {
        IndexEntry entry = entry_of(memory);
        // Must run before the entry is overwritten below. If the id was "episodic" and is now
        // "core", moved_from becomes "episodic" and the old file goes once the index is written; a
        // new id or an unchanged type leaves it empty.
        if (auto it = m_index.memories.find(memory.id); it != m_index.memories.end() && it->second.type != entry.type) {
            moved_from = it->second.type;
        }
        m_index.memories[memory.id] = std::move(entry);
        // Part of the same index change, so one write holds the new entry and drops the evicted
        // ones. The size test is also what evict_locked relies on: it subtracts the limit from an
        // unsigned size.
        if (m_index.memories.size() > kIndexLimit) evict_locked();
    }));
    // The old copy would come back with the next rebuild of the index.
    if (moved_from) remove_file_quietly(memory_file_path(m_root, *moved_from, memory.id));
    return memory.id;
}

// m_index may be replaced before `change` runs, so iterators taken earlier are dead and `change`
// must look up its entry itself. When index.json is missing, unreadable or invalid, the index in
// memory is the base instead.
Status FileMemoryStore::change_index_locked(const std::function<void()>& change) {
    const fs::path file = m_root / "index.json";
    // Named so that the lock lasts until the return: it has to span the read, the change and the
    // write, or another process could write in between and have its change overwritten.
    auto held = VELSOR_TRY(StoreLock::take(file));
    // Another running copy of the program may have changed the index since
    // this one read it: the change applies to the index as the file holds it.
    if (auto text = read_text_file(file)) {
        if (auto stored = deserialize_memory_index(*text)) {
            std::erase_if(stored->memories, [](const auto& item) { return !is_safe_entry(item.first, item.second); });
            m_index = std::move(*stored);
        } else {
            (void)set_aside_unreadable(file, stored.error(), "memory");
        }
    }
    change();
    return write_memory_index(m_root, m_index);
}

// Only episodic entries below kEvictionThreshold may go, least important first. With 503 entries
// and 10 candidates, min(10, 503 - 500) = 3 go and 500 remain; with 2 candidates only 2 go and the
// index stays at 501.
void FileMemoryStore::evict_locked() {
    std::vector<std::pair<std::string, float>> candidates;
    for (const auto& [id, e] : m_index.memories) {
        // A NaN importance compares false here, so it is no candidate and cannot upset the sort
        // below.
        if (e.type == "episodic" && e.importance < kEvictionThreshold) candidates.emplace_back(id, e.importance);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    size_t n = std::min(candidates.size(), m_index.memories.size() - kIndexLimit);
    for (size_t i = 0; i < n; ++i) {
        remove_file_quietly(memory_file_path(m_root, "episodic", candidates[i].first));
        m_index.memories.erase(candidates[i].first);
    }
}

Result<std::vector<Memory>> FileMemoryStore::search(std::string_view query, size_t limit) {
    std::string needle = unicode_lower(query);
    // Ids and types are copied under the lock and the files read after it, so slow reads do not
    // hold up other calls. A memory deleted meanwhile fails to read and is skipped.
    std::vector<std::pair<std::string, std::string>> entries;
    {
        std::lock_guard lock(m_mutex);
        entries.reserve(m_index.memories.size());
        for (const auto& [id, e] : m_index.memories) entries.emplace_back(id, e.type);
    }
    std::vector<Memory> hits;
    for (const auto& [id, type] : entries) {
        auto memory = read_memory_file(m_root, type, id);
        if (!memory) continue;
        // An empty needle matches every readable memory.
        if (needle.empty() || unicode_lower(memory->content).find(needle) != std::string::npos) {
            hits.push_back(std::move(*memory));
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Memory& a, const Memory& b) {
        if (!equally_important(a.importance, b.importance)) return more_important(a.importance, b.importance);
        return a.accessed_at > b.accessed_at;
    });
    // Cut only after sorting, so the limit drops the lowest ranked hits; this is why every indexed
    // file is read whatever the limit.
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

// The index decides which memories are core; a file that cannot be read is left out and does not
// fail the call.
Result<std::vector<Memory>> FileMemoryStore::get_core_memories() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, e] : m_index.memories) {
            if (e.type == "core") ids.push_back(id);
        }
    }
    std::vector<Memory> out;
    for (const auto& id : ids) {
        if (auto memory = read_memory_file(m_root, "core", id)) out.push_back(std::move(*memory));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Memory& a, const Memory& b) { return more_important(a.importance, b.importance); });
    return out;
}

// An unknown id is a success that holds nothing, while an indexed memory whose file cannot be read
// is an error.
Result<std::optional<Memory>> FileMemoryStore::get(std::string_view id) {
    std::string type;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_index.memories.find(std::string(id));
        if (it == m_index.memories.end()) return std::optional<Memory>();
        type = it->second.type;
    }
    return std::optional<Memory>(VELSOR_TRY(read_memory_file(m_root, type, id)));
}

// Importance is stored twice: in the memory file, rewritten first, and in the index entry, which
// eviction goes by.
Status FileMemoryStore::update_importance(std::string_view id, float importance) {
    std::string type;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_index.memories.find(std::string(id));
        if (it == m_index.memories.end()) return fail(fmt::format("Memory not found: {}", id));
        type = it->second.type;
    }
    Memory memory = VELSOR_TRY(read_memory_file(m_root, type, id));
    memory.importance = importance;
    // The record names its own type; keep the file where the entry points.
    if (auto named = memory_type_named(type)) memory.memory_type = *named;
    memory.id = std::string(id);
    VELSOR_TRY(write_memory_file(m_root, memory));
    std::lock_guard lock(m_mutex);
    return change_index_locked([&] {
        // Looked up again because the lock was free during the file work and the index may have
        // been reloaded; an entry deleted meanwhile is not created anew.
        if (auto it = m_index.memories.find(std::string(id)); it != m_index.memories.end()) it->second.importance = importance;
    });
}

Status FileMemoryStore::delete_memory(std::string_view id) {
    std::string type;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_index.memories.find(std::string(id));
        if (it == m_index.memories.end()) return fail(fmt::format("Memory not found: {}", id));
        type = it->second.type;
        // The entry goes before the file: if the index cannot be written, the call fails here and
        // the memory file is kept. The type was copied above because the erase leaves `it`
        // invalid.
        VELSOR_TRY(change_index_locked([&] { m_index.memories.erase(std::string(id)); }));
    }
    remove_file_quietly(memory_file_path(m_root, type, id));
    return {};
}

}  // namespace velsor::ai::memory
