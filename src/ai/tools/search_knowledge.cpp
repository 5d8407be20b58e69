// search_knowledge: the five best passages of the workspace index.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "bm25/bm25_state.hpp"

#include <fmt/format.h>

namespace velsor::ai::tools {
namespace {

constexpr size_t kHits = 5;

ToolOutcome search_knowledge(const nlohmann::json& args, ToolContext& context) {
    const std::string query = string_arg_or(args, "query", "");
    auto* state = context.states ? context.states->find<bm25::Bm25State>() : nullptr;
    if (!state) return "Search index not initialized. Open a directory first.";
    // The folder as it is now, with what the assistant itself just wrote.
    auto hits = state->search_current(query, kHits);
    if (!hits) return "Search index not initialized. Open a directory first.";
    const auto coverage = state->coverage();
    std::string partial;
    if (coverage && coverage->stopped_at_budget) {
        partial = fmt::format("\n\n(The index covers {} of the folder's first {} files: it reached its memory budget "
                              "of {} MiB. Use grep_files for the rest.)",
                              coverage->indexed_files, coverage->listed_files, coverage->budget_bytes >> 20);
    } else if (coverage && coverage->walk_stopped_at_limit) {
        partial = fmt::format("\n\n(The index covers the folder's first {} files only. Use grep_files for the rest.)",
                              coverage->listed_files);
    }
    if (hits->empty()) return "No relevant content found." + partial;
    std::string out;
    for (size_t i = 0; i < hits->size(); ++i) {
        const auto& hit = (*hits)[i];
        out += fmt::format("{}[{}] {}:{}-{}\n{}", i ? "\n\n" : "", i + 1, hit.path, hit.start_line, hit.end_line,
                           hit.content);
    }
    return out + partial;
}

}  // namespace

std::shared_ptr<Tool> make_search_knowledge_tool() {
    return make_builtin_tool(
        "search_knowledge",
        "Search for relevant content across all files in the current project using full-text search. Use this when "
        "the user asks about project content, code, or documentation.",
        [] {
            return nlohmann::json{
                {"type", "object"},
                {"properties", {{"query", {{"type", "string"}, {"description", "Search keywords"}}}}},
                {"required", {"query"}}};
        },
        search_knowledge);
}

}  // namespace velsor::ai::tools
