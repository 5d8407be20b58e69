/*
 * Keeps pointers to the declared specs and finds one by scanning for its exact name. declare()
 * widens the range of name lengths that find() checks first; before the first declaration the
 * shortest is SIZE_MAX, so lookups end at that check.
 */
#include "dispatch/command_register.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace velsor {

void CommandRegister::declare(std::span<const CommandSpec> specs) {
    for (const CommandSpec& spec : specs) declare(spec);
}

void CommandRegister::declare(const CommandSpec& spec) {
    if (find(spec.name)) throw std::logic_error(fmt::format("{} is declared twice", spec.name));
    m_specs.push_back(&spec);
    m_shortest = std::min(m_shortest, spec.name.size());
    m_longest = std::max(m_longest, spec.name.size());
}

const CommandSpec* CommandRegister::find(std::string_view name) const {
    if (name.size() < m_shortest || name.size() > m_longest) return nullptr;
    for (const CommandSpec* spec : m_specs) {
        if (spec->name == name) return spec;
    }
    return nullptr;
}

}  // namespace velsor
