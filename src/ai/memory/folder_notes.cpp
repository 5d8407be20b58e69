/*
 * Each save reads, changes and rewrites the whole notes file under one lock: load parses it, the
 * note joins its folder's list, and serialize turns all folders back into JSON. Loading takes the
 * same lock before it looks at the file. load does not fail on a damaged file but reports it as a
 * state, and both callers then move that file aside before going on with no notes.
 */
#include "ai/memory/folder_notes.hpp"
#include "ai/memory/note_limit.hpp"

#include "ai/memory/memory_records.hpp"
#include "ai/memory/record_reading.hpp"
#include "util/store_lock.hpp"
#include "util/file_writer.hpp"
#include "util/data_dir.hpp"
#include "util/json_text.hpp"
#include "util/set_aside.hpp"
#include "util/time_text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velsor::ai::memory {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Folders in the order the file gave them; the order carries no meaning.
using Notes = std::vector<std::pair<std::string, std::vector<FolderNote>>>;

// Missing and Unusable are kept apart because only an Unusable file holds something to set aside
// before a write replaces it.
enum class FileState { Missing, Unusable, Read };

// notes is filled only in state Read and problem only in state Unusable, so after a set-aside the
// save goes on from an empty list.
struct Loaded {
    FileState state = FileState::Missing;
    Notes notes;
    std::string problem;
};

constexpr FieldSpec kFileFields[] = {{"dirs"}};
constexpr FieldSpec kNoteFields[] = {{"content"}, {"created_at"}};

// All or nothing: one entry of the wrong shape fails the whole file. A list longer than
// kNotesPerFolder is accepted here and cut at the next save to that folder.
Result<Notes> parse_notes(std::string_view text) {
    auto doc = VELSOR_TRY(json_text::parse(text));
    auto f = VELSOR_TRY(record_fields(doc, doc.root(), "AiMemories", kFileFields));
    const Json& dirs = *f[0];
    if (!dirs.is_object()) return fail(invalid_type(dirs, "a map"));
    Notes notes;
    for (const auto& [dir, list] : dirs.items()) {
        if (!list.is_array()) return fail(invalid_type(list, "a sequence"));
        std::vector<FolderNote> entries;
        for (const Json& e : list) {
            auto nf = VELSOR_TRY(record_fields(doc, e, "MemoryEntry", kNoteFields));
            entries.push_back({VELSOR_TRY(read_string(*nf[0])), VELSOR_TRY(read_string(*nf[1]))});
        }
        notes.emplace_back(dir, std::move(entries));
    }
    return notes;
}

Loaded load(const fs::path& file) {
    Loaded out;
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link counts as present and is
    // not taken for Missing.
    if (!fs::exists(fs::symlink_status(file, ec))) return out;
    auto read = read_utf8_file(file);
    if (!read) {
        out.state = FileState::Unusable;
        out.problem = read.error();
        return out;
    }
    const std::string& text = *read;
    auto notes = parse_notes(text);
    if (!notes) {
        out.state = FileState::Unusable;
        out.problem = notes.error();
        return out;
    }
    out.state = FileState::Read;
    out.notes = std::move(*notes);
    return out;
}

std::string serialize(const Notes& notes) {
    Ordered dirs = Ordered::object();
    for (const auto& [dir, list] : notes) {
        Ordered entries = Ordered::array();
        for (const FolderNote& n : list) {
            Ordered e = Ordered::object();
            e["content"] = n.content;
            e["created_at"] = n.created_at;
            entries.push_back(std::move(e));
        }
        dirs[dir] = std::move(entries);
    }
    Ordered root = Ordered::object();
    root["dirs"] = std::move(dirs);
    // Bytes that are not UTF-8 become the replacement character. The strict handler would throw,
    // and save_folder_note has no catch.
    return root.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace

fs::path folder_notes_path() { return product_dir() / "ai-memories.json"; }

Status save_folder_note(const fs::path& file, const std::string& dir, const std::string& content,
                        std::chrono::system_clock::time_point now) {
    // The folder is the note's key, stored beside it.
    if (auto size = check_note_size(content); !size) return fail(fmt::format("Failed to save memories: {}", size.error()));
    if (auto size = check_note_size(dir, "folder name"); !size)
        return fail(fmt::format("Failed to save memories: {}", size.error()));
    // Another running copy of the program may add its note at the same moment.
    auto held = StoreLock::take(file);
    // The lock object lives until the function returns, so it spans load and write. Otherwise two
    // savers could start from the same list and the later write would drop the other's note.
    if (!held) return fail(fmt::format("Failed to save memories: {}", held.error()));
    Loaded loaded = load(file);
    if (loaded.state == FileState::Unusable) {
        // If the damaged file cannot be moved, the save stops here, since the write below would
        // replace its only copy.
        auto aside = set_aside_unreadable(file, loaded.problem, "memory", now);
        if (!aside) return fail(fmt::format("Failed to save memories: {}", aside.error()));
    }
    Notes& notes = loaded.notes;
    auto it = std::find_if(notes.begin(), notes.end(), [&](const auto& p) { return p.first == dir; });
    // The iterator comes from insert because growing the vector may invalidate older ones.
    if (it == notes.end()) it = notes.insert(notes.end(), {dir, {}});
    auto& list = it->second;
    list.push_back({content, rfc3339_utc(now)});
    // New notes go to the end, so the oldest are at the front: with 21 notes, end - 20 is the
    // second one and only the first is erased.
    if (list.size() > kNotesPerFolder) list.erase(list.begin(), list.end() - kNotesPerFolder);
    auto written = write_file_atomically(file, serialize(notes), {.new_file_mode = 0600, .private_file = true});
    if (!written) return fail(fmt::format("Failed to save memories: {}", written.error().text()));
    return {};
}

std::vector<FolderNote> load_folder_notes(const fs::path& file, const std::string& dir) {
    // Failing to get the lock does not stop the read, but a damaged file is then left where it is.
    auto held = StoreLock::take(file);
    Loaded loaded = load(file);
    // A damaged file is no empty one: it is set aside and named now, not at the next save.
    if (loaded.state == FileState::Unusable && held) (void)set_aside_unreadable(file, loaded.problem, "memory");
    for (auto& [key, list] : loaded.notes) {
        if (key == dir) return std::move(list);
    }
    return {};
}

}  // namespace velsor::ai::memory
