/*
 * Chooses the memories that suit one chat request and writes them as Markdown for the prompt.
 * recall_for_chat takes core memories and search hits from the store, filters both by workspace,
 * shortens each list, merges them by id and passes the result to format_memories_for_prompt. That
 * function goes through kSections and collects the matching memories for each row, so the table
 * sets the order of the sections.
 */
#include "ai/memory/recall_text.hpp"

#include "util/text_case.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace velsor::ai::memory {
namespace {

struct Section {
    MemoryType type;
    std::string_view heading;
    std::string_view label;
};

constexpr std::array<Section, 4> kSections{{
    {MemoryType::Core, "### Core Facts", "Core"},
    {MemoryType::Procedural, "### Procedures", "Procedural"},
    {MemoryType::Episodic, "### Related Context", "Episodic"},
    {MemoryType::Semantic, "### General Knowledge", "Semantic"},
}};

// Without a workspace every memory belongs, and a memory without a path belongs to every
// workspace. Otherwise the two must be equal as text: "/a" does not match "/a/b".
bool belongs(const Memory& m, const std::optional<std::string>& workspace) {
    return !workspace || !m.metadata.workspace_path || *m.metadata.workspace_path == *workspace;
}

}  // namespace

std::string format_memories_for_prompt(std::span<const Memory> memories) {
    if (memories.empty()) return {};
    std::vector<std::string> sections;
    for (const Section& s : kSections) {
        std::string text;
        for (const Memory& m : memories) {
            if (m.memory_type != s.type) continue;
            // The heading waits for the first match, so a type without memories leaves `text`
            // empty and adds no section.
            if (text.empty()) text = s.heading;
            if (s.type == MemoryType::Core) {
                text += fmt::format("\n- [Core] {} (importance: {:.1f})", m.content, static_cast<double>(m.importance));
            } else {
                text += fmt::format("\n- [{}] {}", s.label, m.content);
            }
        }
        if (!text.empty()) sections.push_back(std::move(text));
    }
    return fmt::format("## Relevant Memories\n\n{}", fmt::join(sections, "\n\n"));
}

std::string recall_for_chat(MemoryStore& store, std::string_view last_message_text,
                            const std::optional<std::string>& workspace) {
    std::vector<Memory> core = store.get_core_memories().value_or(std::vector<Memory>{});
    std::string_view query = utf8::first_chars(last_message_text, 200);
    std::vector<Memory> hits;
    // A blank query is not searched, since an empty one would match every memory. Five hits are
    // requested and three kept, so two from other workspaces can drop out and three still remain.
    if (!is_blank(query)) hits = store.search(query, 5).value_or(std::vector<Memory>{});

    std::erase_if(core, [&](const Memory& m) { return !belongs(m, workspace); });
    std::erase_if(hits, [&](const Memory& m) { return !belongs(m, workspace); });
    std::stable_sort(core.begin(), core.end(), [](const Memory& a, const Memory& b) { return a.importance > b.importance; });
    if (core.size() > 5) core.resize(5);
    if (hits.size() > 3) hits.resize(3);

    std::vector<Memory> chosen = std::move(core);
    chosen.insert(chosen.end(), std::make_move_iterator(hits.begin()), std::make_move_iterator(hits.end()));
    // A core memory can also be a search hit. std::unique removes only neighbouring repeats, so
    // the sort by id has to come first.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Memory& a, const Memory& b) { return a.id < b.id; });
    chosen.erase(std::unique(chosen.begin(), chosen.end(), [](const Memory& a, const Memory& b) { return a.id == b.id; }),
                 chosen.end());

    std::string text = format_memories_for_prompt(chosen);
    if (text.size() > kRecallTextLimit) text = std::string(utf8::first_chars(text, kRecallTextLimit - 3)) + "...";
    return text;
}

}  // namespace velsor::ai::memory
