#include "python/sandbox.hpp"

#include "fs/path_guard.hpp"
#include "python/runtime_layout.hpp"
#include "util/data_dir.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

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

// Line 13 holds the guard's lists and line 18 the workspace literal; the code
// still starts on line 32. The guard compares whole folders, so a workspace
// /home/u/proj admits nothing in /home/u/proj2. A mode with "+" writes too.
constexpr std::string_view kPreambleHead =
    "\n"
    "# === Velsor Sandbox Preamble ===\n"
    "import sys, os\n"
    "sys.setrecursionlimit(1000)\n"
    "\n"
    "# Pre-import common packages (suppress import errors)\n"
    "try: import pandas as pd\n"
    "except ImportError: pass\n"
    "try: import numpy as np\n"
    "except ImportError: pass\n"
    "\n"
    "# Velsor's own files are never opened (its runtime only read); files that run later are never written\n"
    "_held, _runtime, _later_files, _later_folders, _repo_parts, _later_names, _user_sites, _git_markers, _home = ";

constexpr std::string_view kPreambleMiddle =
    "\n"
    "_inside = lambda p, folders: any(p == f or p.startswith(f.rstrip('/') + '/') for f in folders); "
    "_hidden = lambda p, w: _inside(p, [w]) and any(c.startswith('.') for c in p[len(w.rstrip('/')) + 1:].split('/')); "
    "_git_folder = lambda p: any((lambda f, n: any(n == m or os.path.lexists(f + '/' + m) for m in _git_markers[:3]) or "
    "all(n == m or os.path.lexists(f + '/' + m) for m in _git_markers[3:]))('/'.join(c[:i]) or '/', c[i]) "
    "for c in [p.split('/')] for i in range(1, len(c)))\n"
    "_below = lambda p, f: p[len(f.rstrip('/')) + 1:].split('/') if p.startswith(f.rstrip('/') + '/') else []; "
    "_runs_later = lambda p: p in _later_files or _inside(p, _later_folders) or "
    "any(c in _later_names for c in p.split('/')) or "
    "('/.git/' in p and any(c in _repo_parts for c in p.split('/.git/', 1)[1].split('/'))) or "
    "any(len(b) >= 2 and b[0].startswith('python') and b[1] == 'site-packages' for b in (_below(p, r) for r in _user_sites)) or "
    "p.split('/')[-1] == '.git' or (_home != '' and _inside(p, [_home]) and p.lower().endswith('.desktop')) or _git_folder(p)\n"
    "# Restrict file writes to workspace directory\n"
    "__velsor_builtin_open__ = open\n"
    "_workspace = ";

constexpr std::string_view kPreambleTail =
    "\n"
    "\n"
    "def _safe_open(path, mode='r', *args, **kwargs):\n"
    "    abs_path = None if isinstance(path, int) else os.path.realpath(os.fsdecode(path))\n"
    "    writing = any(m in mode for m in ('w', 'a', 'x', '+'))\n"
    "    if abs_path and _inside(abs_path, _held) and (writing or not _inside(abs_path, _runtime)): "
    "raise PermissionError(f\"Cannot open Velsor's own files: {path}\")\n"
    "    if writing and abs_path and _workspace and not _inside(abs_path, [os.path.realpath(_workspace)]): "
    "raise PermissionError(f\"Cannot write outside workspace: {path}\")\n"
    "    if writing and abs_path and (_runs_later(abs_path) or (_workspace and _hidden(abs_path, os.path.realpath(_workspace)))): "
    "raise PermissionError(f\"Cannot write a file that runs later: {path}\")\n"
    "    return __velsor_builtin_open__(path, mode, *args, **kwargs)\n"
    "import builtins\n"
    "builtins.open = _safe_open\n"
    "\n"
    "# === End Preamble ===\n";

std::string python_tuple(const std::vector<std::string>& texts) {
    std::string tuple = "(";
    for (const auto& text : texts) tuple += python_text_literal(text) + ", ";
    return tuple + ")";
}

// The file tools' rule (fs::ToolBoundary) as the preamble's lists.
std::string guard_lists(std::string_view workspace) {
    const fs::ToolBoundary boundary = fs::ToolBoundary::current();
    std::vector<std::string> runtime;
    const std::filesystem::path folder = RuntimeLayout{data_dir() / "velsor"}.runtime_dir();
    runtime.push_back(fs::path_text(folder));
    if (auto real = fs::canonicalize(folder); real && fs::path_text(*real) != runtime.front())
        runtime.push_back(fs::path_text(*real));
    const fs::ToolBoundary::StartUpPlaces later = boundary.start_up_places(workspace);
    return fmt::format("{}, {}, {}, {}, {}, {}, {}, {}, {}", python_tuple(boundary.state_folders()),
                       python_tuple(runtime), python_tuple(later.files), python_tuple(later.folders),
                       python_tuple(fs::ToolBoundary::repository_parts_run_later()),
                       python_tuple(fs::ToolBoundary::names_run_later()), python_tuple(boundary.user_site_roots()),
                       python_tuple(fs::ToolBoundary::git_folder_markers()), python_text_literal(boundary.home()));
}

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
    script += guard_lists(workspace);
    script += kPreambleMiddle;
    script += python_text_literal(workspace);
    script += kPreambleTail;
    script += "\n";
    script += code;
    return script;
}

}  // namespace velsor::python
