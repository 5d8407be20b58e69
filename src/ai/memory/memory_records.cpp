/*
 * Converts memories and their index between structs and JSON text, and moves that text to and from
 * disk. Reading goes from json_text::parse through record_fields, which picks the fields named in
 * a table, to one typed reader per field; the first failure ends it. Writing builds the JSON in a
 * fixed key order and replaces the file whole. Failures come back as results, except that the two
 * serialize functions can throw, which the file writers catch.
 */
#include "ai/memory/memory_records.hpp"

#include "ai/memory/record_reading.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/text_case.hpp"
#include "util/json_text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velsor::ai::memory {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// A number that nlohmann writes as float_text(value): the shortest double
// text of the double nearest to the shortest float text is that same text.
Ordered importance_json(float value) {
    // JSON has no number for NaN or infinity, so these are written as null.
    if (!std::isfinite(value)) return nullptr;
    // For 0.1f, float_text gives "0.1" and the double read from it prints as 0.1; widening the
    // float directly would print 0.10000000149011612.
    return std::strtod(float_text(value).c_str(), nullptr);
}

Ordered optional_text(const std::optional<std::string>& v) { return v ? Ordered(*v) : Ordered(nullptr); }

// A null pointer means the optional field has no value; anything else must pass read_string.
Result<std::optional<std::string>> read_optional_text(const Json* v) {
    if (!v) return std::optional<std::string>();
    return std::optional<std::string>(VELSOR_TRY(read_string(*v)));
}

// The match is exact, so "Core" is refused here, while memory_type_from_str accepts it.
Result<MemoryType> read_memory_type(const Json& v) {
    if (!v.is_string()) return fail(invalid_type(v, "variant identifier"));
    // get_ref throws on another JSON type, so the string check must come first.
    const auto& name = v.get_ref<const std::string&>();
    auto type = memory_type_named(name);
    if (!type) {
        return fail(fmt::format("unknown variant `{}`, expected one of `core`, `episodic`, `procedural`, `semantic`",
                                name));
    }
    return *type;
}

// Positions matter: read_metadata takes its values by index. Only the field marked false may come
// back as a null pointer, so it alone goes through read_optional_text and the others are
// dereferenced directly.
constexpr FieldSpec kMetadataFields[] = {{"tags"}, {"source"}, {"workspace_path", false}};

Result<MemoryMetadata> read_metadata(const json_text::Document& doc, const Json& v) {
    auto f = VELSOR_TRY(record_fields(doc, v, "MemoryMetadata", kMetadataFields));
    MemoryMetadata m;
    m.tags = VELSOR_TRY(read_string_list(*f[0]));
    m.source = VELSOR_TRY(read_string(*f[1]));
    m.workspace_path = VELSOR_TRY(read_optional_text(f[2]));
    return m;
}

// read_memory uses these positions, f[0] for id up to f[7] for access_count. A name added in the
// middle shifts all indexes after it.
constexpr FieldSpec kMemoryFields[] = {{"id"},       {"content"},    {"memory_type"}, {"importance"},
                                       {"metadata"}, {"created_at"}, {"accessed_at"}, {"access_count"}};

// The id is taken as the text gives it; it is not checked with is_safe_memory_id here.
Result<Memory> read_memory(const json_text::Document& doc, const Json& v) {
    auto f = VELSOR_TRY(record_fields(doc, v, "Memory", kMemoryFields));
    Memory m;
    m.id = VELSOR_TRY(read_string(*f[0]));
    m.content = VELSOR_TRY(read_string(*f[1]));
    m.memory_type = VELSOR_TRY(read_memory_type(*f[2]));
    m.importance = VELSOR_TRY(read_f32(*f[3]));
    m.metadata = VELSOR_TRY(read_metadata(doc, *f[4]));
    m.created_at = VELSOR_TRY(read_signed(*f[5]));
    m.accessed_at = VELSOR_TRY(read_signed(*f[6]));
    m.access_count = VELSOR_TRY(read_i32(*f[7]));
    return m;
}

constexpr FieldSpec kEntryFields[] = {{"type"}, {"importance"}, {"workspace", false}, {"tags"}};

// The type stays plain text and is not matched against the four names, unlike in read_memory.
Result<IndexEntry> read_entry(const json_text::Document& doc, const Json& v) {
    auto f = VELSOR_TRY(record_fields(doc, v, "IndexEntry", kEntryFields));
    IndexEntry e;
    e.type = VELSOR_TRY(read_string(*f[0]));
    e.importance = VELSOR_TRY(read_f32(*f[1]));
    e.workspace = VELSOR_TRY(read_optional_text(f[2]));
    e.tags = VELSOR_TRY(read_string_list(*f[3]));
    return e;
}

constexpr FieldSpec kIndexFields[] = {{"version"}, {"memories"}};

Result<MemoryIndex> read_index(const json_text::Document& doc, const Json& v) {
    auto f = VELSOR_TRY(record_fields(doc, v, "MemoryIndex", kIndexFields));
    MemoryIndex index;
    // The version is only read and kept; no value is refused for being old or new.
    index.version = VELSOR_TRY(read_u32(*f[0]));
    const Json& map = *f[1];
    if (!map.is_object()) return fail(invalid_type(map, "a map"));
    // A repeated id keeps the entry given last, as the parse already did.
    for (const auto& [id, entry] : map.items()) index.memories[id] = VELSOR_TRY(read_entry(doc, entry));
    return index;
}

// The strict handler throws on a string that is not UTF-8, so text is never altered silently.
// Direct callers of the serialize functions must expect that exception.
std::string pretty(const Ordered& value) { return value.dump(2, ' ', false, Ordered::error_handler_t::strict); }

}  // namespace

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = VELSOR_TRY(read_whole_file(path));
    // Checked before any parsing, so bad bytes are reported as a read failure and not as a JSON
    // error.
    if (!utf8::is_valid(text)) return fail("stream did not contain valid UTF-8");
    return text;
}

std::string_view memory_type_name(MemoryType type) {
    switch (type) {
    case MemoryType::Core: return "core";
    case MemoryType::Episodic: return "episodic";
    case MemoryType::Procedural: return "procedural";
    case MemoryType::Semantic: return "semantic";
    }
    // Reached only by a value outside the enum.
    return "episodic";
}

// Searches by way of memory_type_name, so both directions share one set of names. A new type needs
// an entry in kMemoryTypes, a case in that switch and a place in read_memory_type's error text.
std::optional<MemoryType> memory_type_named(std::string_view name) {
    for (MemoryType t : kMemoryTypes) {
        if (memory_type_name(t) == name) return t;
    }
    return std::nullopt;
}

// "CORE" becomes "core" and matches; " core" fails because of the space. The error quotes the text
// as it was given.
Result<MemoryType> memory_type_from_str(std::string_view text) {
    if (auto type = memory_type_named(unicode_lower(text))) return *type;
    return fail(fmt::format("Invalid memory type: {}", text));
}

// Dots and slashes are not in the list, so an id such as "../x" cannot lead out of its type
// folder. Letters outside ASCII fail too, as their bytes are above 127.
bool is_safe_memory_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (unsigned char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string float_text(float value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, r.ptr);
    // to_chars writes 1.0f as "1", which becomes "1.0"; "0.5" and "1e+20" stay as they are. The
    // finite test keeps the suffix off "inf" and "nan".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string serialize_memory(const Memory& m) {
    Ordered metadata = Ordered::object();
    metadata["tags"] = m.metadata.tags;
    metadata["source"] = m.metadata.source;
    metadata["workspace_path"] = optional_text(m.metadata.workspace_path);
    Ordered out = Ordered::object();
    out["id"] = m.id;
    out["content"] = m.content;
    out["memory_type"] = memory_type_name(m.memory_type);
    out["importance"] = importance_json(m.importance);
    out["metadata"] = std::move(metadata);
    out["created_at"] = m.created_at;
    out["accessed_at"] = m.accessed_at;
    out["access_count"] = m.access_count;
    return pretty(out);
}

std::string serialize_memory_index(const MemoryIndex& index) {
    Ordered memories = Ordered::object();
    // The map is unordered, so the order of ids in the file has no meaning and may differ between
    // writes.
    for (const auto& [id, e] : index.memories) {
        Ordered entry = Ordered::object();
        entry["type"] = e.type;
        entry["importance"] = importance_json(e.importance);
        entry["workspace"] = optional_text(e.workspace);
        entry["tags"] = e.tags;
        memories[id] = std::move(entry);
    }
    Ordered out = Ordered::object();
    out["version"] = index.version;
    out["memories"] = std::move(memories);
    return pretty(out);
}

Result<Memory> deserialize_memory(std::string_view text) {
    auto doc = VELSOR_TRY(json_text::parse(text));
    return read_memory(doc, doc.root());
}

Result<MemoryIndex> deserialize_memory_index(std::string_view text) {
    auto doc = VELSOR_TRY(json_text::parse(text));
    return read_index(doc, doc.root());
}

// Type "core" and id "a1" give root/core/a1.json. The id is used unchecked, so callers must pass
// one that is_safe_memory_id accepts.
std::filesystem::path memory_file_path(const std::filesystem::path& root, std::string_view type_name,
                                       std::string_view id) {
    return root / std::string(type_name) / (std::string(id) + ".json");
}

Status write_memory_file(const std::filesystem::path& root, const Memory& memory) {
    std::string text;
    try {
        // Serializing comes before any file work, so a memory that cannot be written as JSON
        // leaves the earlier file untouched.
        text = serialize_memory(memory);
    } catch (const std::exception& e) {
        return fail(fmt::format("Failed to serialize memory: {}", e.what()));
    }
    // The folder follows the memory's current type. After a change of type this writes a second
    // file and leaves the one in the old folder.
    auto written = write_file_atomically(memory_file_path(root, memory_type_name(memory.memory_type), memory.id), text,
                                         {.new_file_mode = 0600, .private_file = true});
    if (!written) return fail(fmt::format("Failed to write memory file: {}", written.error().text()));
    return {};
}

// The type and id only choose the file; they are not compared with those inside the record.
Result<Memory> read_memory_file(const std::filesystem::path& root, std::string_view type_name, std::string_view id) {
    auto text = read_utf8_file(memory_file_path(root, type_name, id));
    if (!text) return fail(fmt::format("Failed to read memory {}: {}", id, text.error()));
    auto memory = deserialize_memory(*text);
    if (!memory) return fail(fmt::format("Failed to parse memory {}: {}", id, memory.error()));
    return memory;
}

// Replaces the whole index, so the caller must pass every entry that is to remain.
Status write_memory_index(const std::filesystem::path& root, const MemoryIndex& index) {
    std::string text;
    try {
        text = serialize_memory_index(index);
    } catch (const std::exception& e) {
        return fail(fmt::format("Failed to serialize index: {}", e.what()));
    }
    auto written = write_file_atomically(root / "index.json", text, {.new_file_mode = 0600, .private_file = true});
    if (!written) return fail(fmt::format("Failed to write temp index: {}", written.error().text()));
    return {};
}

}  // namespace velsor::ai::memory
