// Choosing the mode of a chat, the tool offer it makes, and the question the
// shell tool puts to the user.

#include "ai/engine/run_control.hpp"
#include "ai/engine/skills.hpp"
#include "support/fake_shell.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using namespace velsor;
using namespace velsor::ai;
using namespace std::chrono_literals;

namespace {

// Keywords match inside longer words and in either ASCII case: "researcher" picks deep_research,
// and "BUG" is found in the middle of Chinese text. Text that matches nothing, the empty string
// included, falls back to the id given to the constructor.
TEST(Skills, TheLatestTextChoosesTheMode) {
    SkillRegistry registry("default");
    register_builtin_skills(registry);
    // The workspace flag can decide by itself: the fourth and fifth rows hold the same text, and
    // it becomes file_processing only when the flag is true.
    struct Case {
        const char* text;
        bool workspace;
        const char* chosen;
    } cases[] = {
        {"PLEASE DEBUG THIS", false, "code_analysis"},
        {"a note about a researcher", false, "deep_research"},
        {"帮我找BUG", false, "code_analysis"},
        {"请处理这个文件", false, "default"},
        {"请处理这个文件", true, "file_processing"},
        {"把它转换成表格", false, "file_processing"},
        {"Research and debug", false, "deep_research"},  // priority 10 over 5
        {"ΣΊΣΥΦΟΣ", false, "default"},
        {"", false, "default"},
    };
    for (const auto& c : cases) EXPECT_EQ(registry.choose(c.text, c.workspace, "x"), c.chosen) << c.text;
    // Equal priorities: the first listed wins, whichever the order is.
    std::string tie = registry.choose("debug a batch", false, "");
    // "debug a batch" fits two modes of priority 5, so either one is accepted here. The next line
    // then requires a repeated call to give the same answer.
    EXPECT_TRUE(tie == "code_analysis" || tie == "file_processing");
    EXPECT_EQ(registry.choose("debug a batch", false, ""), tie);
}

// The table pins prompt lengths in bytes, so an edit that makes a prompt longer or shorter must
// update its row here too.
TEST(Skills, TextsAndLimitsAreTheModesOwn) {
    SkillRegistry registry("default");
    register_builtin_skills(registry);
    struct Case {
        const char* id;
        size_t prompt_bytes;
        uint32_t rounds;
        uint32_t priority;
    } cases[] = {{"default", 0, 20, 0}, {"deep_research", 586, 30, 10}, {"file_processing", 508, 15, 5},
                 {"code_analysis", 486, 20, 5}};
    for (const auto& c : cases) {
        auto skill = registry.find(c.id);
        ASSERT_TRUE(skill) << c.id;
        EXPECT_EQ(skill->system_prompt().size(), c.prompt_bytes) << c.id;
        EXPECT_EQ(skill->max_rounds(), c.rounds);
        EXPECT_EQ(skill->priority(), c.priority);
    }
    // Filter names are compared whole and case-sensitively, which is why "Read_file" is refused.
    auto filter = registry.find("file_processing")->tool_filter();
    EXPECT_TRUE(filter.allows("read_file"));
    EXPECT_FALSE(filter.allows("grep_files"));
    EXPECT_FALSE(filter.allows("Read_file"));
    // An empty list means opposite things to the two factories: excluding nothing allows any tool,
    // while allowing only nothing refuses them.
    EXPECT_TRUE(ToolFilter::except({}).allows("x"));
    EXPECT_FALSE(ToolFilter::only({}).allows("x"));
}

TEST(ToolRegistry, ReplacesByNameAndRemovesByPrefix) {
    // The description tells two tools of one name apart, so the test can see which registration
    // survived.
    struct Named : Tool {
        explicit Named(std::string n, std::string d = "") : n(std::move(n)), d(std::move(d)) {}
        std::string name() const override { return n; }
        std::string description() const override { return d; }
        nlohmann::json parameters() const override { return {{"type", "object"}}; }
        ToolOutcome execute(const nlohmann::json&, ToolContext&) override { return d; }
        std::string n, d;
    };
    ToolRegistry registry;
    registry.register_tool(std::make_shared<Named>("read_file", "first"));
    registry.register_tool(std::make_shared<Named>("read_file", "second"));
    // Three near misses for the prefix "mcp__": a true match, a name one underscore too short, and
    // one in upper case. Just the first may be removed.
    registry.register_tool(std::make_shared<Named>("mcp__s__t"));
    registry.register_tool(std::make_shared<Named>("mcp_"));
    registry.register_tool(std::make_shared<Named>("MCP__s__u"));
    EXPECT_EQ(registry.find("read_file")->description(), "second");
    registry.remove_tools_with_prefix("mcp__");
    // The names come back in byte order, not in order of registration, so upper case sorts before
    // lower case.
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"MCP__s__u", "mcp_", "read_file"}));
    auto offered = registry.tool_definitions_json(ToolFilter::only({"read_file"}));
    EXPECT_EQ(offered.dump(),
              R"([{"function":{"description":"second","name":"read_file","parameters":{"type":"object"}},"type":"function"}])");
}

// Records the questions the page is asked.
class AskingShell : public test::FakeShell {
public:
    // Questions are asked from std::async threads while the test thread polls the list, so both
    // sides take the mutex. Events of other names are dropped.
    void emit_json(const std::string& event, std::string payload) override {
        std::lock_guard lock(mutex);
        if (event == "shell-confirm") questions.push_back(nlohmann::json::parse(payload));
    }
    // Polls for up to about 2.5 seconds (500 tries of 5 ms) and returns a copy, since a later
    // push_back may move the elements. The inner scope frees the mutex before the sleep, so
    // emit_json can get in. A timeout gives a JSON null, which the callers' is_object checks
    // catch.
    nlohmann::json question(size_t i) {
        for (int tries = 0; tries < 500; ++tries) {
            {
                std::lock_guard lock(mutex);
                if (questions.size() > i) return questions[i];
            }
            std::this_thread::sleep_for(5ms);
        }
        return nullptr;
    }
    std::mutex mutex;
    std::vector<nlohmann::json> questions;
};

// The state and the shell are declared before the futures, so they outlive them: a future from
// std::async waits in its destructor for its thread, even when an ASSERT leaves the test early.
TEST(ShellConfirm, AnAnswerSettlesOnlyTheQuestionItNames) {
    ShellConfirmState state;
    AskingShell shell;
    auto first = std::async(std::launch::async, [&] { return state.ask(shell, "rm -rf build", 5s); });
    auto asked = shell.question(0);
    ASSERT_TRUE(asked.is_object());
    EXPECT_EQ(asked["command"], "rm -rf build");

    auto second = std::async(std::launch::async, [&] {
        shell.question(0);
        return state.ask(shell, "git push", 5s);
    });
    auto newer = shell.question(1);
    ASSERT_TRUE(newer.is_object());
    EXPECT_EQ(first.get(), ConfirmOutcome::Closed) << "a newer question closes the older one";

    state.respond(true, asked["id"].get<std::string>());  // a late click for the closed question
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout) << "it approved the newer command";
    state.respond(false, newer["id"].get<std::string>());
    EXPECT_EQ(second.get(), ConfirmOutcome::Denied);

    auto third = std::async(std::launch::async, [&] { return state.ask(shell, "ls", 5s); });
    // The result is not needed, but the wait is: an answer sent before the question is up would
    // find nothing pending, and the third call would run into its timeout. Without an id, the
    // answer goes to whichever question is open.
    shell.question(2);
    state.respond(true, std::nullopt);
    EXPECT_EQ(third.get(), ConfirmOutcome::Approved);
    EXPECT_EQ(state.ask(shell, "sleep", 50ms), ConfirmOutcome::TimedOut);
    state.respond(true, std::nullopt);  // nothing pending any more: no effect
}

TEST(CancelRegistry, RaisesOnlyTheLatestRunOfASession) {
    AiCancelRegistry registry;
    EXPECT_FALSE(registry.cancel("never-ran"));
    auto earlier = registry.start_run("s");
    auto later = registry.start_run("s");
    EXPECT_TRUE(registry.cancel("s"));
    EXPECT_FALSE(earlier->load());
    EXPECT_TRUE(later->load());
    // A new run starts with its own lowered flag, so the cancel of the run before it does not
    // carry over.
    EXPECT_FALSE(registry.start_run("s")->load());
}

}  // namespace
