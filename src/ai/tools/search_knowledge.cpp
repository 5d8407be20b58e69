// search_knowledge: the five best passages of the workspace index.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "bm25/bm25_state.hpp"
#include "fs/path_guard.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

namespace velsor::ai::tools {
namespace {

constexpr size_t kHits = 5;

// A hit as its file is named now: gone, renamed, or now a credential file by
// any name it goes by, its indexed text is not handed out.
bool current(const std::string& root, const std::string& relative, const fs::ToolBoundary& boundary) {
    const std::string path = (root == "/" ? "" : root) + "/" + relative;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::vector<std::string> names = fs::names_of(path, root);
    for (const std::string& name : names)
        if (fs::is_sensitive_path(name)) return false;
    return boundary.judge(names, false).verdict == fs::Verdict::Open;
}

ToolOutcome search_knowledge(const nlohmann::json& args, ToolContext& context) {
    const std::string query = string_arg_or(args, "query", "");
    auto* state = context.states ? context.states->find<bm25::Bm25State>() : nullptr;
    if (!state) return "Search index not initialized. Open a directory first.";
    // The folder this chat works in, whichever folder was indexed last.
    if (!context.cwd.empty()) {
        const auto workspace = fs::canonicalize(context.cwd);
        if (workspace && fs::path_text(*workspace) != state->root() && !state->build(fs::path_text(*workspace)))
            return "Search index not initialized. Open a directory first.";
    }
    // The folder as it is now, with what the assistant itself just wrote; more
    // hits than are shown, as some may have been renamed since they were indexed.
    auto hits = state->search_current(query, kHits * 4);
    if (!hits) return "Search index not initialized. Open a directory first.";
    const std::string root = state->root();
    const fs::ToolBoundary boundary = fs::ToolBoundary::current();
    std::erase_if(*hits, [&](const bm25::Bm25SearchResult& hit) { return !current(root, hit.path, boundary); });
    if (hits->size() > kHits) hits->resize(kHits);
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
