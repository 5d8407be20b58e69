// web_search: the configured search service's hits as a numbered list.

#include "ai/search/search_provider.hpp"
#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/web_tools.hpp"
#include "util/text_case.hpp"

#include <fmt/format.h>

namespace velsor::ai::tools {
namespace {

// Only a request to the provider: the formatter prints however many hits come back.
constexpr size_t kHitsAsked = 8;

// A record that is no object, an absent key and a value that is no string all give "", so callers
// have one case to handle.
std::string config_text(const nlohmann::ordered_json& config, const char* key) {
    if (!config.is_object()) return {};
    auto it = config.find(key);
    return it != config.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Blocks are numbered from 1, and a hit without a snippet gets no empty indented line.
std::string format_search_results(std::string_view query, const std::vector<search::SearchResult>& hits) {
    if (hits.empty()) return "No search results found";
    std::string out = fmt::format("Search results for \"{}\":\n\n", query);
    for (size_t i = 0; i < hits.size(); ++i) {
        out += fmt::format("{}. {} - {}\n", i + 1, hits[i].title, hits[i].url);
        if (!hits[i].snippet.empty()) out += "   " + hits[i].snippet + "\n";
        out += "\n";
    }
    return out;
}

// Failures come back in the same string as results, so the model reads them as the tool's answer.
std::string web_search_tool(const nlohmann::json& args, const nlohmann::ordered_json& config,
                            const std::optional<std::string>& base_url) {
    const std::string query = string_arg_or(args, "query", "");
    // Checked before a provider is made, so a blank query or one of another JSON type sends no
    // request.
    if (is_blank(query)) return "Please provide search keywords";
    const std::string key = config_text(config, "search_api_key");
    auto provider = search::make_search_provider(config_text(config, "search_provider"), base_url);
    // Without a key the keyless service stands in, silently.
    if (provider->requires_api_key() && key.empty()) provider = search::make_search_provider("duckduckgo", base_url);
    // After the switch to the keyless service `key` is still empty, so no key meant for another
    // service is passed along.
    auto hits = provider->search(query, key, kHitsAsked);
    if (!hits) return hits.error();
    return format_search_results(query, *hits);
}

std::shared_ptr<Tool> make_web_search_tool() {
    return make_builtin_tool(
        "web_search", "Search the internet for information",
        [] { return object_schema({{"query", "string", "Search keyword"}}, {"query"}); },
        [](const nlohmann::json& args, ToolContext& context) -> ToolOutcome {
            // The configuration is read from the context of each call, and `base_url` keeps its
            // default of none.
            return web_search_tool(args, context.config);
        });
}

}  // namespace velsor::ai::tools
