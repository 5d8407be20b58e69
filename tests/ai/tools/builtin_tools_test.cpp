// The built-in tools as the registry holds them, and the tools that work on
// the application's states: memory and the full-text index.

#include "ai/memory/memory_store.hpp"
#include "ai/tools/builtin_tools.hpp"
#include "bm25/bm25_state.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

namespace velsor::ai::tools {
namespace {

using namespace testing;

struct StandIn : Tool {
    explicit StandIn(std::string name) : m_name(std::move(name)) {}
    std::string name() const override { return m_name; }
    std::string description() const override { return "stand-in"; }
    json parameters() const override { return {{"type", "object"}}; }
    ToolOutcome execute(const json&, ToolContext&) override { return "stand-in"; }
    std::string m_name;
};

TEST(BuiltinTools, JoinTheRegistryBesideToolsOfOtherSubsystems) {
    ToolRegistry registry;
    registry.register_tool(std::make_shared<StandIn>("mcp__files__read"));
    registry.register_tool(std::make_shared<StandIn>("run_python"));
    register_builtin_tools(registry);

    std::vector<std::string> names = registry.names();
    std::vector<std::string> expected = {"diff_files",  "edit_file",       "fetch_url",        "file_info",
                                         "get_core_memories", "grep_files", "list_directory", "mcp__files__read",
                                         "open_file",   "read_file",       "run_python",       "run_shell",
                                         "save_memory", "search_files",    "search_knowledge", "search_memory",
                                         "web_search",  "write_file"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(registry.find("run_python")->description(), "stand-in") << "the Python runtime's tool is kept";

    // Every schema names only arguments it describes, each with a type and a text.
    for (const json& definition : registry.tool_definitions_json(ToolFilter::all())) {
        const json& function = definition["function"];
        const json& schema = function["parameters"];
        const std::string name = function["name"];
        if (name == "run_python" || name.starts_with("mcp__")) continue;
        EXPECT_EQ(schema["type"], "object") << name;
        for (const auto& [key, property] : schema["properties"].items()) {
            EXPECT_TRUE(property["type"].is_string() && property["description"].is_string()) << name << "." << key;
        }
        // A tool without required arguments may leave the list out; the empty default then makes
        // this loop do nothing.
        for (const json& required : schema.value("required", json::array())) {
            EXPECT_TRUE(schema["properties"].contains(required.get<std::string>())) << name << " " << required;
        }
    }
}

// Gives each test a fresh memory store in its own workspace, and a registry of built-in tools that
// can reach it. No search index is added here, so the knowledge test can begin without one.
class StateTools : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = memory::memory_store_open(w.dir / "memory");
        ASSERT_TRUE(opened) << opened.error();
        // Ownership is shared between the fixture and the registered state, so a test can look up
        // in the store what a tool has just saved.
        store = std::shared_ptr<memory::MemoryStore>(std::move(*opened));
        states.add(std::make_shared<memory::MemoryStoreState>(store));
        register_builtin_tools(registry);
        // The context keeps only a pointer, so the state registry has to outlive every tool call.
        context.states = &states;
    }
    // The lookup result is used unchecked, so the name must be a registered one.
    ToolOutcome run(const char* tool, const json& args) { return registry.find(tool)->execute(args, context); }
    // Folds both outcomes into one string. The "ToolError " prefix keeps a refusal apart from an
    // ordinary answer with the same words.
    std::string text(const char* tool, const json& args) {
        auto outcome = run(tool, args);
        return outcome ? *outcome : "ToolError " + outcome.error().display();
    }

    // Members are destroyed in reverse order, so the workspace, declared first, outlasts the store
    // whose folder lies inside it.
    Workspace w;
    std::shared_ptr<memory::MemoryStore> store;
    StateRegistry states;
    ToolRegistry registry;
    ToolContext context;
};

TEST_F(StateTools, MemoriesAreSavedAsGivenAndRecalledCutOrWhole) {
    // The type is matched without regard to case but echoed as given, importance 1.7 is limited to
    // 1.00, and the tags 3 and null are dropped because they are not strings.
    auto saved = text("save_memory", {{"content", "likes tea"}, {"memory_type", "SEMANTIC"}, {"importance", 1.7},
                                      {"tags", {"a", 3, "b", nullptr}}});
    const std::string prefix = "Memory saved successfully (ID: ";
    ASSERT_TRUE(saved.starts_with(prefix)) << saved;
    EXPECT_TRUE(saved.ends_with(")\nType: SEMANTIC\nImportance: 1.00")) << saved;
    // Takes the text between the prefix and the first closing bracket, which relies on the id
    // containing no bracket itself.
    const std::string id = saved.substr(prefix.size(), saved.find(')') - prefix.size());
    auto record = store->get(id).value();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->memory_type, memory::MemoryType::Semantic);
    EXPECT_EQ(record->metadata.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(record->metadata.source, "ai_assistant");
    EXPECT_FALSE(record->metadata.workspace_path) << "no workspace folder, no path";

    const std::string long_fact = "tea " + std::string(246, 'x');  // 250 characters
    // Set only after the first save, so that the check above sees a memory saved without a
    // workspace folder.
    context.cwd = w.cwd();
    EXPECT_TRUE(text("save_memory", {{"content", long_fact}, {"memory_type", "Core"}, {"importance", -3}})
                    .ends_with("Type: Core\nImportance: 0.00"));

    // "TEA" finds both memories despite the case, and a fractional limit is accepted. The
    // 250-character fact is cut to 200 characters plus "...", that is "tea " and 196 of its 246
    // x's.
    EXPECT_EQ(text("search_memory", {{"query", "TEA"}, {"limit", 2.5}}),
              "Found 2 matching memories:\n\n[1] semantic (importance: 1.00)\nlikes tea\n\n[2] core (importance: 0.00)\n" +
                  long_fact.substr(0, 200) + "...");
    EXPECT_EQ(text("search_memory", {{"query", "tea"}, {"limit", 0}}), "No matching memories found.");
    // Null arguments are accepted here, and the same fact comes back whole, unlike in the search
    // above.
    EXPECT_EQ(text("get_core_memories", nullptr), "Core memories (1 total):\n\n[1] (importance: 0.00)\n" + long_fact);
}

TEST_F(StateTools, RefusedArgumentsAreToolErrorsAndSaveNothing) {
    // A value of the wrong type is reported as missing, as with importance "0.5" or query 3. The
    // case with type "Other" lacks importance too, yet the type is what gets reported, so it is
    // checked first.
    struct Case {
        const char* tool;
        json args;
        std::string expected;
    } cases[] = {
        {"save_memory", {{"memory_type", "core"}, {"importance", 0.5}}, "ToolError Missing argument: content"},
        {"save_memory", {{"content", "x"}, {"importance", 0.5}}, "ToolError Missing argument: memory_type"},
        {"save_memory", {{"content", "x"}, {"memory_type", "Other"}}, "ToolError Invalid argument: Invalid memory type: Other"},
        {"save_memory", {{"content", "x"}, {"memory_type", "core"}, {"importance", "0.5"}},
         "ToolError Missing argument: importance"},
        {"save_memory", nullptr, "ToolError Missing argument: content"},
        {"search_memory", {{"query", 3}}, "ToolError Missing argument: query"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.tool, c.args), c.expected) << c.tool << " " << c.args.dump();
    // An empty query is not refused like a missing one; it simply matches nothing.
    EXPECT_EQ(text("search_memory", {{"query", ""}, {"limit", 20}}), "No matching memories found.");
    // Two of the refused saves asked for the core type, so a record stored in spite of the error
    // would be listed here.
    EXPECT_EQ(text("get_core_memories", json::object()), "No core memories found.");
}

TEST_F(StateTools, KnowledgeSearchNeedsAnIndexAndShowsFiveBestPassages) {
    EXPECT_EQ(text("search_knowledge", {{"query", "x"}}), "Search index not initialized. Open a directory first.");
    auto& index = states.add(std::make_shared<bm25::Bm25State>());
    // Having the state is not enough: until an index has been built, the answer is the same as
    // without the state.
    EXPECT_EQ(text("search_knowledge", {{"query", "x"}}), "Search index not initialized. Open a directory first.");

    // Seven matching files, two more than the answer may show, make the limit of five visible.
    for (int i = 0; i < 7; ++i) w.put("docs/n" + std::to_string(i) + ".md", "kettle notes " + std::to_string(i) + "\n");
    ASSERT_TRUE(index.build(w.cwd()));
    const std::string found = text("search_knowledge", {{"query", "kettle"}});
    EXPECT_TRUE(found.starts_with("[1] docs/n")) << found;
    // Only the shape of a passage is checked, not which file comes first. Each file has a single
    // line, hence the range 1-1.
    EXPECT_NE(found.find(".md:1-1\nkettle notes "), std::string::npos) << found;
    EXPECT_NE(found.find("\n\n[5] docs/n"), std::string::npos) << found;
    EXPECT_EQ(found.find("[6]"), std::string::npos) << found;
    // A null query counts as finding nothing here, whereas search_memory reports a query that is
    // not a string as a missing argument.
    for (const json& query : {json("zzzz"), json(""), json(nullptr)}) {
        EXPECT_EQ(text("search_knowledge", {{"query", query}}), "No relevant content found.") << query;
    }
}

}  // namespace
}  // namespace velsor::ai::tools
