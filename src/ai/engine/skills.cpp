/*
 * Holds the built-in modes and picks one for a chat by looking for keywords in the latest message.
 * The modes are registered once as shared, unchanging objects; choose asks each of them whether it
 * matches and keeps the one of highest priority. The map sorts by id, and that order settles ties.
 * A shared mutex guards the map alone, so many chats can look up modes at once while a
 * registration waits its turn.
 */
#include "ai/engine/skills.hpp"

#include "util/text_case.hpp"

#include <array>
#include <mutex>

namespace velsor::ai {
namespace {

// A skill is constants only: one object is shared by every run that uses it.
struct SkillTexts {
    // The pointers are not copied, so the texts must outlive the skill; string literals do.
    const char* id;
    const char* name;
    const char* description;
    // Compared by choose, where the larger number wins: 10 beats 5.
    uint32_t priority;
    const char* prompt;
    uint32_t max_rounds;
    uint32_t max_tokens;
};

// Serves every built-in mode from one class, as they differ in data only. Nothing changes after
// construction, which is why runs on several threads can use one object without a lock.
class BuiltinSkill : public Skill {
public:
    BuiltinSkill(SkillTexts texts, ToolFilter filter, std::vector<std::string_view> keywords,
                 std::string_view workspace_keyword = {})
        : m_texts(texts), m_filter(std::move(filter)), m_keywords(std::move(keywords)),
          m_workspace_keyword(workspace_keyword) {}

    std::string id() const override { return m_texts.id; }
    std::string name() const override { return m_texts.name; }
    std::string description() const override { return m_texts.description; }
    uint32_t priority() const override { return m_texts.priority; }
    std::string system_prompt() const override { return m_texts.prompt; }
    ToolFilter tool_filter() const override { return m_filter; }
    uint32_t max_rounds() const override { return m_texts.max_rounds; }
    uint32_t max_tokens() const override { return m_texts.max_tokens; }

    // Looks for each keyword as a plain substring of the lower-cased message, so "debug" also
    // matches "Debugging". The id the page shows now has no say here.
    bool matches(std::string_view text, bool has_workspace, std::string_view) const override {
        // A mode without keywords never matches, not even by its workspace keyword; "default"
        // relies on this and is reached only as the fallback.
        if (m_keywords.empty()) return false;
        std::string lower = unicode_lower(text);
        for (std::string_view keyword : m_keywords) {
            if (lower.find(keyword) != std::string::npos) return true;
        }
        // This word is too common to decide by itself, so it counts only when a workspace is open.
        return has_workspace && !m_workspace_keyword.empty() && lower.find(m_workspace_keyword) != std::string::npos;
    }

private:
    SkillTexts m_texts;
    ToolFilter m_filter;
    // Views into string literals; a keyword with a capital letter would never be found, since the
    // message is lowered first.
    std::vector<std::string_view> m_keywords;  // stored lower-case
    std::string_view m_workspace_keyword;
};

constexpr const char* kDeepResearchPrompt =
    "You are in Deep Research mode. Follow this methodology:\n"
    "1. SEARCH FIRST: Always start with web_search to understand the landscape and find authoritative sources\n"
    "2. MULTI-SOURCE: Cross-reference at least 2-3 sources before drawing conclusions\n"
    "3. READ DEEPLY: Use fetch_url to read full articles, not just search snippets\n"
    "4. LOCAL CONTEXT: Use search_knowledge and read_file to connect findings with local project context\n"
    "5. STRUCTURED OUTPUT: Present findings in a clear report format with sections, evidence, and conclusions\n"
    "6. CITE SOURCES: Always reference where information came from";

constexpr const char* kFileProcessingPrompt =
    "You are in File Processing mode. Focus on efficient file operations:\n"
    "1. UNDERSTAND FORMAT: Read a sample of the input file first to understand its structure\n"
    "2. PLAN STEPS: Break complex conversions into clear steps\n"
    "3. USE PYTHON: For data transformations, use run_python with pandas/openpyxl\n"
    "4. WRITE OUTPUT: Save results with write_file, then open_file to show the user\n"
    "5. VERIFY: Read back a sample of the output to confirm correctness\n"
    "6. REPORT: Summarize what was processed (file count, rows, any errors)";

constexpr const char* kCodeAnalysisPrompt =
    "You are in Code Analysis mode. Follow this approach:\n"
    "1. SEARCH FIRST: Use search_knowledge and grep_files to find relevant code\n"
    "2. READ CONTEXT: Read related files to understand the full picture\n"
    "3. ANALYZE: Look for patterns, bugs, performance issues, and security concerns\n"
    "4. SUGGEST: Provide specific, actionable improvements with code examples\n"
    "5. MODIFY: Use edit_file for precise changes, or write_file for new files\n"
    "6. VERIFY: Use run_shell or run_python to run tests after changes";

}  // namespace

void SkillRegistry::register_skill(std::shared_ptr<Skill> skill) {
    // The id is read before the lock is taken and before the pointer is moved away. The skill must
    // not be null.
    std::string key = skill->id();
    std::unique_lock lock(m_mutex);
    m_skills.insert_or_assign(std::move(key), std::move(skill));
}

// Gives null for an unknown id. The returned pointer keeps the skill alive even if another is
// registered under its id afterwards.
std::shared_ptr<Skill> SkillRegistry::find(std::string_view id) const {
    std::shared_lock lock(m_mutex);
    auto it = m_skills.find(id);
    return it == m_skills.end() ? nullptr : it->second;
}

// Copies the pointers under the lock, so that callers can walk the list without holding it.
std::vector<std::shared_ptr<Skill>> SkillRegistry::skills() const {
    std::shared_lock lock(m_mutex);
    std::vector<std::shared_ptr<Skill>> out;
    for (const auto& [id, skill] : m_skills) out.push_back(skill);
    return out;
}

std::string SkillRegistry::choose(std::string_view latest_text, bool has_workspace,
                                  std::string_view requested_id) const {
    std::shared_ptr<Skill> best;
    // Works on the copied list, so the keyword tests run outside the lock and a registration is
    // not held up by them.
    for (const auto& skill : skills()) {
        if (!skill->matches(latest_text, has_workspace, requested_id)) continue;
        // Only a strictly higher priority replaces the best so far. "Batch refactor" matches both
        // file_processing and code_analysis at 5, and code_analysis stays because its id sorts
        // first; add "research" and deep_research wins with 10.
        if (!best || skill->priority() > best->priority()) best = skill;
    }
    // The default id is returned as it stands, without a check that a skill is registered under
    // it.
    return best ? best->id() : m_default_id;
}

void register_builtin_skills(SkillRegistry& registry) {
    // The empty prompt adds no instructions of its own, and the empty keyword list keeps this mode
    // from competing with the others.
    registry.register_skill(std::make_shared<BuiltinSkill>(
        SkillTexts{"default", "Default", "General-purpose assistant", 0, "", 20, 4096}, ToolFilter::all(),
        std::vector<std::string_view>{}));
    registry.register_skill(std::make_shared<BuiltinSkill>(
        SkillTexts{"deep_research", "Deep Research", "In-depth research and analysis with multi-source verification",
                   10, kDeepResearchPrompt, 30, 8192},
        ToolFilter::all(),
        std::vector<std::string_view>{"帮我研究", "深入分析", "调研", "research", "investigate", "深度分析", "详细分析",
                                      "全面分析", "comprehensive analysis", "deep dive", "in-depth", "thoroughly"}));
    // The one mode with a restricted tool list. Each tool its prompt names (run_python,
    // write_file, open_file) has to be in that list, or the model would be told to use something
    // it is not offered.
    registry.register_skill(std::make_shared<BuiltinSkill>(
        SkillTexts{"file_processing", "File Processing", "Batch file operations, format conversion, and data extraction",
                   5, kFileProcessingPrompt, 15, 4096},
        ToolFilter::only({"read_file", "write_file", "edit_file", "run_python", "open_file", "list_directory",
                          "search_files", "file_info", "diff_files"}),
        std::vector<std::string_view>{"转换", "convert", "批量", "batch", "transform", "格式转换", "file format",
                                      "extract data", "提取", "merge files", "合并文件", "split file", "拆分"},
        "处理"));
    // Shares priority 5 with file_processing, so a change to either number changes which mode a
    // message matching both ends up in.
    registry.register_skill(std::make_shared<BuiltinSkill>(
        SkillTexts{"code_analysis", "Code Analysis", "Code understanding, analysis, and modification", 5,
                   kCodeAnalysisPrompt, 20, 4096},
        ToolFilter::all(),
        std::vector<std::string_view>{"这段代码", "分析代码", "代码分析", "analyze code", "code review", "debug", "调试",
                                      "重构", "refactor", "explain code", "解释代码", "find bug", "找bug", "fix bug",
                                      "修复"}));
}

}  // namespace velsor::ai
