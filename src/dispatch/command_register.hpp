#pragma once
// The register of the commands the page may call: name, arguments in
// decoding order, result form, how it runs. Each subsystem declares its own
// commands when it installs itself; the register is what they declared.

#include "dispatch/arguments.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace velsor {

enum class ResultForm { None, Text, Number, Boolean, TextOrNull, Bytes, Pairs, Record, RecordList, TextList, AnyJson };

enum class RunKind {
    Direct,  // one at a time, in arrival order, on a serial lane
    Task,    // in parallel on the task pool
};

// A declared command. The spec and what it points to live as long as the program.
struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;
    ResultForm result;
    RunKind kind;
    // A serial lane of its own (commands that may wait long or keep their
    // order apart); empty for the shared lane of its kind.
    std::string_view lane = {};
};

class CommandRegister {
public:
    // Adds the specs in order. Throws for a name declared twice (a
    // programming error found at start-up).
    void declare(std::span<const CommandSpec> specs);
    void declare(const CommandSpec& spec);

    // Exact, case-sensitive lookup.
    const CommandSpec* find(std::string_view name) const;

    // Every declared command, in declaration order.
    const std::vector<const CommandSpec*>& specs() const { return m_specs; }

private:
    std::vector<const CommandSpec*> m_specs;
    // Names outside these lengths are refused without comparing.
    size_t m_shortest = SIZE_MAX;
    size_t m_longest = 0;
};

}  // namespace velsor
