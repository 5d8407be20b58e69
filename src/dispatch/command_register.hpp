#pragma once
// The register of every command the page may call: name, arguments in
// decoding order, result form and how it runs.

#include "dispatch/arguments.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace velsor {

enum class ResultForm { None, Text, Number, Boolean, TextOrNull, Bytes, Pairs, Record, RecordList, TextList, AnyJson };

enum class RunKind {
    Direct,  // one at a time, in arrival order, on a serial lane
    Task,    // in parallel on the task pool
};

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;
    ResultForm result;
    RunKind kind;
};

// All 69, in registration order.
std::span<const CommandSpec> command_register();

// Exact, case-sensitive lookup.
const CommandSpec* find_command_spec(std::string_view name);

}  // namespace velsor
