#pragma once
// The assistant's modes (skills): the text put in front of the system message,
// the tools offered, the round limit, and the keyword test by which a chat
// picks its mode from the user's latest message.

#include "ai/tool/tool.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai {

class Skill {
public:
    virtual ~Skill() = default;
    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    virtual std::string description() const = 0;
    // `text` is the latest message; `requested_id` is what the page shows now.
    virtual bool matches(std::string_view text, bool has_workspace, std::string_view requested_id) const = 0;
    virtual uint32_t priority() const = 0;
    virtual std::string system_prompt() const = 0;
    virtual ToolFilter tool_filter() const = 0;
    virtual uint32_t max_rounds() const = 0;
    // A per-mode output figure; requests take max_tokens from the configuration.
    virtual uint32_t max_tokens() const = 0;
};

class SkillRegistry {
public:
    explicit SkillRegistry(std::string default_skill_id) : m_default_id(std::move(default_skill_id)) {}

    // Replaces a skill already registered under the same id.
    void register_skill(std::shared_ptr<Skill> skill);
    std::shared_ptr<Skill> find(std::string_view id) const;
    // In the registry's listing order (by id).
    std::vector<std::shared_ptr<Skill>> skills() const;
    const std::string& default_skill_id() const { return m_default_id; }

    // The id a chat runs under: the matching skill of highest priority, the
    // first listed on a tie; the default id when none matches.
    std::string choose(std::string_view latest_text, bool has_workspace, std::string_view requested_id) const;

private:
    const std::string m_default_id;
    mutable std::shared_mutex m_mutex;
    std::map<std::string, std::shared_ptr<Skill>, std::less<>> m_skills;
};

class AiSkillRegistryState {
public:
    AiSkillRegistryState() : m_registry("default") {}
    SkillRegistry& registry() { return m_registry; }

private:
    SkillRegistry m_registry;
};

// "default", "deep_research", "file_processing" and "code_analysis".
void register_builtin_skills(SkillRegistry& registry);

}  // namespace velsor::ai
