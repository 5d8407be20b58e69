#include "python/sandbox.hpp"

#include <fmt/format.h>

#include <array>

namespace velsor::python {
namespace {

constexpr std::array<std::string_view, 3> kBlockedModules = {"subprocess", "importlib", "multiprocessing"};
constexpr std::array<std::string_view, 9> kBlockedCalls = {"os.system", "os.popen",  "os.exec",
                                                           "os.fork",   "os.spawn",  "os.kill",
                                                           "os.remove", "os.unlink", "os.rmdir"};
constexpr std::array<std::string_view, 3> kStandaloneCalls = {"eval", "exec", "compile"};
constexpr std::array<std::string_view, 7> kEscapePatterns = {
    "builtins.__import__", "__velsor_builtin_open__", "__builtins__", "importlib.import_module",
    "globals()[",          "locals()[",               "_original_open"};

bool contains(std::string_view code, std::string_view what) { return code.find(what) != std::string_view::npos; }

bool name_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool has_standalone_call(std::string_view code, std::string_view name) {
    const std::string call = std::string(name) + "(";
    for (size_t at = code.find(call); at != std::string_view::npos; at = code.find(call, at + 1)) {
        if (at == 0 || !name_byte(static_cast<unsigned char>(code[at - 1]))) return true;
    }
    return false;
}

// Line 18 holds the workspace literal; line 23 compares whole folders, so a
// workspace /home/u/proj admits nothing in /home/u/proj2.
constexpr std::string_view kPreambleHead =
    "\n"
    "# === Velsor Sandbox Preamble ===\n"
    "import sys, os\n"
    "sys.setrecursionlimit(1000)\n"
    "\n"
    "# Pre-import common packages (suppress import errors)\n"
    "try:\n"
    "    import pandas as pd\n"
    "except ImportError:\n"
    "    pass\n"
    "try:\n"
    "    import numpy as np\n"
    "except ImportError:\n"
    "    pass\n"
    "\n"
    "# Restrict file writes to workspace directory\n"
    "__velsor_builtin_open__ = open\n"
    "_workspace = ";

constexpr std::string_view kPreambleTail =
    "\n"
    "\n"
    "def _safe_open(path, mode='r', *args, **kwargs):\n"
    "    if any(m in mode for m in ('w', 'a', 'x')):\n"
    "        abs_path = os.path.realpath(path)\n"
    "        if _workspace and os.path.commonpath([abs_path, os.path.realpath(_workspace)]) != "
    "os.path.realpath(_workspace):\n"
    "            raise PermissionError(f\"Cannot write outside workspace: {path}\")\n"
    "    return __velsor_builtin_open__(path, mode, *args, **kwargs)\n"
    "\n"
    "import builtins\n"
    "builtins.open = _safe_open\n"
    "\n"
    "# === End Preamble ===\n";

}  // namespace

std::optional<std::string> check_code_safety(std::string_view code) {
    for (auto module : kBlockedModules) {
        const std::string forms[] = {fmt::format("import {}", module), fmt::format("from {} ", module),
                                     fmt::format("__import__('{}')", module), fmt::format("__import__(\"{}\")", module)};
        for (const auto& form : forms) {
            if (contains(code, form)) return fmt::format("Module '{}' is not allowed for security reasons", module);
        }
    }
    for (auto call : kBlockedCalls) {
        if (contains(code, call)) return fmt::format("'{}' is not allowed for security reasons", call);
    }
    for (auto name : kStandaloneCalls) {
        if (has_standalone_call(code, name)) {
            return fmt::format("Standalone '{}()' is not allowed. Use library-specific methods instead.", name);
        }
    }
    for (auto pattern : kEscapePatterns) {
        if (contains(code, pattern)) return fmt::format("'{}' is not allowed for security reasons", pattern);
    }
    return std::nullopt;
}

std::string python_text_literal(std::string_view workspace) {
    std::string literal = "'";
    for (unsigned char c : workspace) {
        if (c == '\\') {
            literal += "\\\\";
        } else if (c == '\'') {
            literal += "\\'";
        } else if (c < 0x20 || c == 0x7f) {
            // A line break or another control character would end or bend the line.
            literal += fmt::format("\\x{:02x}", c);
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "'";
}

std::string build_sandboxed_script(std::string_view workspace, std::string_view code) {
    std::string script;
    script.reserve(kPreambleHead.size() + kPreambleTail.size() + workspace.size() + code.size() + 8);
    script += kPreambleHead;
    script += python_text_literal(workspace);
    script += kPreambleTail;
    script += "\n";
    script += code;
    return script;
}

}  // namespace velsor::python
