// save_memory, search_memory, get_core_memories: the long-term memory for the model.

#include "ai/memory/memory_store.hpp"
#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace velsor::ai::tools {
namespace {

using nlohmann::json;

constexpr size_t kSearchDefault = 5;
constexpr size_t kSearchMax = 20;
// Counted in characters, not bytes, and applied to search results only.
constexpr size_t kShownChars = 200;

// Wall-clock seconds since the Unix epoch, so stored times still compare after a restart, which a
// steady clock would not give.
int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A store set directly on the context wins over the one kept in its state registry. The result can
// be null, so each tool tests it before use.
std::shared_ptr<memory::MemoryStore> store_of(ToolContext& context) {
    if (context.memory_store) return context.memory_store;
    if (context.states) {
        if (auto* state = context.states->find<memory::MemoryStoreState>()) return state->store();
    }
    return nullptr;
}

// Returns a pointer into `args`, valid only while `args` lives unchanged. Null means the key is
// absent or `args` is not an object; a key holding JSON null still gives a pointer, which the
// callers' type checks then turn down.
const json* member(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// Checks all required arguments before looking for the store, so a bad call never writes anything.
// Argument mistakes are returned as a `tool_failure` with a kind, while store trouble is returned
// as ordinary text for the model to read.
ToolOutcome save_memory(const json& args, ToolContext& context) {
    const json* content = member(args, "content");
    // A value of the wrong JSON type is reported just like an absent one, here and for the other
    // required arguments.
    if (!content || !content->is_string()) return tool_failure(ToolError::Kind::MissingArgument, "content");
    const json* type_text = member(args, "memory_type");
    if (!type_text || !type_text->is_string()) return tool_failure(ToolError::Kind::MissingArgument, "memory_type");
    auto type = memory::memory_type_from_str(type_text->get<std::string>());
    // A string that names no known type is InvalidArgument and carries the parser's own message,
    // unlike a missing or non-string value.
    if (!type) return tool_failure(ToolError::Kind::InvalidArgument, type.error());
    const json* importance = member(args, "importance");
    if (!importance || !importance->is_number()) return tool_failure(ToolError::Kind::MissingArgument, "importance");

    memory::Memory record;
    record.id = new_uuid_v4();
    record.content = content->get<std::string>();
    record.memory_type = *type;
    // The schema's bounds are only told to the model, so the range is enforced here: 1.7 is stored
    // as 1.0 and -0.2 as 0.0.
    record.importance = std::clamp(importance->get<float>(), 0.0f, 1.0f);
    // Tags are optional and read leniently: a value that is not an array is ignored, and items
    // that are not strings are skipped without failing the save.
    if (const json* tags = member(args, "tags"); tags && tags->is_array()) {
        for (const auto& tag : *tags)
            if (tag.is_string()) record.metadata.tags.push_back(tag.get<std::string>());
    }
    record.metadata.source = "ai_assistant";
    // With no workspace open the path stays unset instead of being stored as an empty string.
    if (!context.cwd.empty()) record.metadata.workspace_path = context.cwd;
    record.created_at = now_seconds();
    record.accessed_at = now_seconds();
    record.access_count = 0;
    // Copied now because `record` is moved into the store below and must not be read after that.
    // The answer then shows the importance as stored, not as asked for.
    const float clamped = record.importance;

    auto store = store_of(context);
    if (!store) return "Failed to save memory: the memory store is not available";
    auto id = store->save(std::move(record));
    if (!id) return "Failed to save memory: " + id.error();
    return fmt::format("Memory saved successfully (ID: {})\nType: {}\nImportance: {:.2f}", *id,
                       type_text->get<std::string>(), clamped);
}

// Asks the store for at most `limit` memories and numbers them from 1 in the order the store
// returned them, with long contents shortened.
ToolOutcome search_memory(const json& args, ToolContext& context) {
    auto query = string_arg(args, "query");
    if (!query) return tool_failure(ToolError::Kind::MissingArgument, "query");
    // The minimum is taken in 64 bits before narrowing to size_t, so a huge request cannot wrap to
    // a small one. With no usable `limit` the result is 5, and a request for 50 becomes 20.
    const size_t limit = std::min<uint64_t>(whole_number_arg(args, "limit").value_or(kSearchDefault), kSearchMax);
    auto store = store_of(context);
    if (!store) return "Memory search failed: the memory store is not available";
    auto found = store->search(*query, limit);
    if (!found) return "Memory search failed: " + found.error();
    if (found->empty()) return "No matching memories found.";
    std::string items;
    for (size_t i = 0; i < found->size(); ++i) {
        const auto& m = (*found)[i];
        std::string shown(utf8::first_chars(m.content, kShownChars));
        // Both sizes are in bytes, and a shorter copy means something was cut. A memory of exactly
        // 200 characters is therefore shown without dots.
        if (shown.size() < m.content.size()) shown += "...";
        items += fmt::format("{}[{}] {} (importance: {:.2f})\n{}", i ? "\n\n" : "", i + 1,
                             memory::memory_type_name(m.memory_type), m.importance, shown);
    }
    return fmt::format("Found {} matching memories:\n\n{}", found->size(), items);
}

// Takes no arguments and shows each memory's whole content, without the cut that search results
// get.
ToolOutcome get_core_memories(const json&, ToolContext& context) {
    auto store = store_of(context);
    if (!store) return "Failed to retrieve core memories: the memory store is not available";
    auto found = store->get_core_memories();
    if (!found) return "Failed to retrieve core memories: " + found.error();
    if (found->empty()) return "No core memories found.";
    std::string items;
    for (size_t i = 0; i < found->size(); ++i) {
        items += fmt::format("{}[{}] (importance: {:.2f})\n{}", i ? "\n\n" : "", i + 1, (*found)[i].importance,
                             (*found)[i].content);
    }
    return fmt::format("Core memories ({} total):\n\n{}", found->size(), items);
}

}  // namespace

std::shared_ptr<Tool> make_save_memory_tool() {
    return make_builtin_tool(
        "save_memory",
        "Save important information to long-term memory. Use this to remember key facts about the user, project, "
        "or learnings from conversations.",
        [] {
            // The `enum` names are what the model sends back, so each must be one that
            // `memory_type_from_str` accepts. `required` mirrors the checks in `save_memory`;
            // `tags` is left out because that function does without it.
            return json{{"type", "object"},
                        {"properties",
                         {{"content", {{"type", "string"}, {"description", "The information to remember"}}},
                          {"memory_type",
                           {{"type", "string"},
                            {"enum", {"Core", "Episodic", "Procedural", "Semantic"}},
                            {"description",
                             "Type of memory: Core (persistent facts), Episodic (conversation summaries), Procedural "
                             "(how-to knowledge), Semantic (general facts)"}}},
                          {"importance",
                           {{"type", "number"},
                            {"minimum", 0.0},
                            {"maximum", 1.0},
                            {"description", "Importance score from 0.0 to 1.0"}}},
                          {"tags",
                           {{"type", "array"},
                            {"items", {{"type", "string"}}},
                            {"description", "Optional tags for categorization"}}}}},
                        {"required", {"content", "memory_type", "importance"}}};
        },
        save_memory);
}

std::shared_ptr<Tool> make_search_memory_tool() {
    return make_builtin_tool(
        "search_memory",
        "Search through saved memories to recall relevant information from past conversations and learnings.",
        [] {
            // The 20 and the 5 given here repeat `kSearchMax` and `kSearchDefault` as literals, so
            // a change to either constant has to be made here as well.
            return json{{"type", "object"},
                        {"properties",
                         {{"query", {{"type", "string"}, {"description", "Search query to find relevant memories"}}},
                          {"limit",
                           {{"type", "number"},
                            {"minimum", 1},
                            {"maximum", 20},
                            {"description", "Maximum number of results to return (default: 5)"}}}}},
                        {"required", {"query"}}};
        },
        search_memory);
}

std::shared_ptr<Tool> make_get_core_memories_tool() {
    return make_builtin_tool(
        "get_core_memories",
        "Retrieve all core memories - persistent facts about the user, project, and important context that should "
        "always be remembered.",
        [] { return json{{"type", "object"}, {"properties", json::object()}}; }, get_core_memories);
}

}  // namespace velsor::ai::tools
