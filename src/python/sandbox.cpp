/*
 * Screens Python code by searching its text, and separately builds the script that is run by
 * putting a guard written in Python in front of the code. The guard is assembled from three fixed
 * pieces with two generated values between them: the file tools' table of places and the
 * workspace. When the script runs, it replaces the built-in open with a function that looks each
 * path up in that table. The two halves do not call each other, and the check must get the bare
 * code: the preamble itself contains a name that the check refuses.
 */
#include "python/sandbox.hpp"

#include "fs/path_guard.hpp"
#include "python/runtime_layout.hpp"
#include "util/data_dir.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace velsor::python {
namespace {

// Looked for in several import spellings by check_code_safety, not as bare words, so a variable
// called subprocess_count passes.
constexpr std::array<std::string_view, 3> kBlockedModules = {"subprocess", "importlib", "multiprocessing"};
// Matched as plain text anywhere in the code, also in comments and strings. A beginning is enough
// to cover a family: "os.exec" meets os.execv and os.execve too.
constexpr std::array<std::string_view, 9> kBlockedCalls = {"os.system", "os.popen",  "os.exec",
                                                           "os.fork",   "os.spawn",  "os.kill",
                                                           "os.remove", "os.unlink", "os.rmdir"};
// These words are also common method names, so they count only when has_standalone_call finds them
// without an owner in front.
constexpr std::array<std::string_view, 3> kStandaloneCalls = {"eval", "exec", "compile"};
// The preamble shares its global names with the code after it, so the name it keeps the real open
// under is listed here. Renaming it there means renaming it here.
constexpr std::array<std::string_view, 7> kEscapePatterns = {
    "builtins.__import__", "__velsor_builtin_open__", "__builtins__", "importlib.import_module",
    "globals()[",          "locals()[",               "_original_open"};

bool contains(std::string_view code, std::string_view what) { return code.find(what) != std::string_view::npos; }

// The dot counts as part of a name, which is what lets re.compile( and df.eval( through.
bool name_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Looks at the one byte before each hit. In "x = eval(s)" it is a space, so the call stands alone;
// in "df.eval(s)" it is a dot, and in "my_eval(s)" an underscore, so the search goes on to the
// next hit.
bool has_standalone_call(std::string_view code, std::string_view name) {
    const std::string call = std::string(name) + "(";
    for (size_t at = code.find(call); at != std::string_view::npos; at = code.find(call, at + 1)) {
        if (at == 0 || !name_byte(static_cast<unsigned char>(code[at - 1]))) return true;
    }
    return false;
}

// Line 13 holds the table of places and line 18 the workspace literal; the
// code still starts on line 32. The guard compares whole folders, so a
// workspace /home/u/proj admits nothing in /home/u/proj2. A mode with "+"
// writes too. Rows are (shape, folder, pattern, read, write, kind), verdicts
// 0 open, 1 ask, 2 refuse, matched as fs::PlaceTable matches them; a path is
// judged as named, at each link on the way and where it is. The script
// cannot stop to ask, so what the tools ask about it refuses.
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
    "# The file tools' table of places: Velsor's own files never opened (its runtime only read), credentials never read\n"
    "_places, _runtime, _data_ext, _env_templates, _git_markers = ";

// Statements are chained with "; " so that these helpers take two script lines; a further line
// break would shift the code. _judge collects (verdict, kind) pairs from the rows whose shape
// fits. Shapes using c or l see lower-cased text, so their patterns must be lower case. _link
// replaces the first link in a path: with /a/l pointing to /b, /a/l/x becomes /b/x. _names repeats
// that at most 40 times, which ends looped links. _tree reads /proc through the saved open,
// because the replaced one would call back into _judge.
constexpr std::string_view kPreambleMiddle =
    "\n"
    "_inside = lambda p, folders: any(p == f or p.startswith(f.rstrip('/') + '/') for f in folders); "
    "_below = lambda p, f: [x for x in p[len(f.rstrip('/')) + 1:].split('/') if x] if p.startswith(f.rstrip('/') + '/') else []; "
    "_env = lambda n: n == '.env' or (n.startswith('.env.') and n[5:] not in _env_templates) or (len(n) > 4 and n.endswith('.env')); "
    "_stem = lambda n, s: n.startswith(s) and (lambda r: r == '' or (r[0] in '.-_' and ('.' not in r or r.rsplit('.', 1)[1] in _data_ext)))(n[len(s):]); "
    "_git_folder = lambda p: any((lambda f, n: any(n == m or os.path.lexists(f + '/' + m) for m in _git_markers[:3]) or "
    "all(n == m or os.path.lexists(f + '/' + m) for m in _git_markers[3:]))('/'.join(c[:i]) or '/', c[i]) "
    "for c in [p.split('/')] for i in range(1, len(c)))\n"
    "_shapes = {'text': lambda r, p, l, c: r[2] in p, 'component': lambda r, p, l, c: r[2] in c, "
    "'inside': lambda r, p, l, c: r[2] in c[:-1], 'name': lambda r, p, l, c: c[-1:] == [r[2]], "
    "'name_end': lambda r, p, l, c: c != [] and len(c[-1]) > len(r[2]) and c[-1].endswith(r[2]), "
    "'env': lambda r, p, l, c: c != [] and _env(c[-1]), 'stem': lambda r, p, l, c: c != [] and _stem(c[-1], r[2]), "
    "'run': lambda r, p, l, c: '/' + r[2] + '/' in '/' + l + '/', 'file': lambda r, p, l, c: p == r[1], "
    "'folder': lambda r, p, l, c: p == r[1] or p.startswith(r[1].rstrip('/') + '/'), "
    "'hidden': lambda r, p, l, c: _below(p, r[1])[:1] != [] and _below(p, r[1])[0].startswith('.'), "
    "'name_end_in': lambda r, p, l, c: _below(p, r[1]) != [] and c[-1].endswith(r[2]), "
    "'site': lambda r, p, l, c: (lambda b: len(b) >= 2 and b[0].startswith('python') and b[1] == 'site-packages')(_below(p, r[1])), "
    "'below_git': lambda r, p, l, c: '.git' in c and r[2] in c[c.index('.git') + 1:], "
    "'process_tree': lambda r, p, l, c: (lambda b: b[:1] != [] and b[0].isdigit() and _tree(int(b[0]), int(r[2]), 0))(_below(p, r[1]))}; "
    "_tree = lambda n, want, k: n == want or (n > 1 and k < 64 and (lambda q: q is not None and _tree(q, want, k + 1))(_parent(n))); "
    "_parent = lambda n: next((int(t.rsplit(')', 1)[1].split()[1]) for t in [__velsor_builtin_open__('/proc/%d/stat' % n).read()]), None) if os.path.exists('/proc/%d/stat' % n) else None; "
    "_rows = ([r for r in _places if r[3]], [r for r in _places if r[4]]); "
    "_judge = lambda names, w: {(r[4] if w else r[3], r[5]) for n in names for l in [n.lower()] for c in [[x for x in l.split('/') if x]] "
    "for r in _rows[w] if _shapes[r[0]](r, n, l, c)}; "
    "_link = lambda n: next((os.path.normpath(os.path.join(os.path.dirname(q), os.readlink(q), *c[i + 1:])) "
    "for c in [n.split('/')] for i in range(1, len(c)) for q in ['/'.join(c[:i + 1])] if os.path.islink(q)), None); "
    "_names = lambda n, k=0: [n] + ((lambda m: _names(m, k + 1) if m and m != n and k < 40 else [])(_link(n)))\n"
    "# Restrict file writes to workspace directory\n"
    "__velsor_builtin_open__ = open\n"
    "_workspace = ";

// The checks run in order and the first that fits gives the message. Reading the runtime is let
// through although its folder belongs to the program's own files. Whether a write stays in the
// workspace is decided on the resolved path on both sides, so a link inside it does not widen it.
// An integer is a descriptor that is already open and has no path to judge. The pairs compared
// with found must use the words of kind_name and the verdict numbers of the table.
constexpr std::string_view kPreambleTail =
    "\n"
    "\n"
    "def _safe_open(path, mode='r', *args, **kwargs):\n"
    "    abs_path, writing = None if isinstance(path, int) else os.path.realpath(os.fsdecode(path)), any(m in mode for m in ('w', 'a', 'x', '+'))\n"
    "    found = set() if abs_path is None else _judge(dict.fromkeys(_names(os.path.abspath(os.fsdecode(path))) + [abs_path]), writing)\n"
    "    if {(2, 'state'), (2, 'process')} & found and (writing or not _inside(abs_path, _runtime)): "
    "raise PermissionError(f\"Cannot open Velsor's own files: {path}\")\n"
    "    if writing and abs_path and _workspace and not _inside(abs_path, [os.path.realpath(_workspace)]): "
    "raise PermissionError(f\"Cannot write outside workspace: {path}\")\n"
    "    if {(2, 'secret'), (2, 'tool')} & found: "
    "raise PermissionError(f\"Cannot {'write to' if writing else 'read'} sensitive path: {path}\")\n"
    "    if (1, 'credential') in found: "
    "raise PermissionError(f\"Cannot open a credential file from Python (read_file asks the user first): {path}\")\n"
    "    if writing and abs_path and ((1, 'later') in found or _git_folder(abs_path)): "
    "raise PermissionError(f\"Cannot write a file that runs later: {path}\")\n"
    "    return __velsor_builtin_open__(path, mode, *args, **kwargs)\n"
    "import builtins; builtins.open = _safe_open\n"
    "# === End Preamble ===\n";

// The comma after each text matters: ('a', ) is a tuple, while ('a') would be a plain string, and
// "in" would then search for substrings. No texts give "()".
std::string python_tuple(const std::vector<std::string>& texts) {
    std::string tuple = "(";
    for (const auto& text : texts) tuple += python_text_literal(text) + ", ";
    return tuple + ")";
}

// Each word must be a key of _shapes in the preamble. A new shape needs a case here and an entry
// there; the empty text has no entry, so looking it up would raise a KeyError inside open().
std::string_view shape_name(fs::Shape shape) {
    using fs::Shape;
    switch (shape) {
    case Shape::Text: return "text";
    case Shape::Component: return "component";
    case Shape::Inside: return "inside";
    case Shape::Name: return "name";
    case Shape::NameEnd: return "name_end";
    case Shape::EnvFile: return "env";
    case Shape::DataStem: return "stem";
    case Shape::Run: return "run";
    case Shape::File: return "file";
    case Shape::Folder: return "folder";
    case Shape::HiddenIn: return "hidden";
    case Shape::NameEndIn: return "name_end_in";
    case Shape::Site: return "site";
    case Shape::BelowGit: return "below_git";
    case Shape::ProcessTree: return "process_tree";
    }
    return "";
}

// _safe_open compares these words literally. A kind it does not mention is found by _judge but
// refuses nothing, so a new kind needs a check there as well.
std::string_view kind_name(fs::PlaceKind kind) {
    using fs::PlaceKind;
    switch (kind) {
    case PlaceKind::None: return "";
    case PlaceKind::Secret: return "secret";
    case PlaceKind::Credential: return "credential";
    case PlaceKind::ToolRefused: return "tool";
    case PlaceKind::RunsLater: return "later";
    case PlaceKind::ProgramState: return "state";
    case PlaceKind::OwnProcess: return "process";
    }
    return "";
}

// The file tools' table (fs::ToolBoundary) as the preamble's rows.
std::string guard_lists(std::string_view workspace) {
    const fs::ToolBoundary boundary = fs::ToolBoundary::current();
    std::vector<std::string> runtime;
    const std::filesystem::path folder = RuntimeLayout{data_dir() / "velsor"}.runtime_dir();
    runtime.push_back(fs::path_text(folder));
    // _safe_open compares the resolved path with this list. If the data folder is reached through
    // a link, the name alone would not match and the interpreter's own files could not be read.
    // When the folder cannot be resolved, the name stands alone.
    if (auto real = fs::canonicalize(folder); real && fs::path_text(*real) != runtime.front())
        runtime.push_back(fs::path_text(*real));
    const fs::PlaceTable table = boundary.table_around(workspace);
    std::string rows = "(";
    for (const fs::Place& place : table.places()) {
        // The verdicts go over as bare numbers, so the enum's values must remain the 0, 1 and 2
        // that the preamble tests for.
        rows += fmt::format("({}, {}, {}, {}, {}, {}), ", python_text_literal(shape_name(place.shape)),
                            python_text_literal(place.folder), python_text_literal(place.pattern),
                            static_cast<int>(place.read), static_cast<int>(place.write),
                            python_text_literal(kind_name(place.kind)));
    }
    rows += ")";
    // The order must match the five names that the last line of kPreambleHead unpacks. The git
    // markers keep their own order too: _git_folder lets any of the first three decide alone and
    // the others only together.
    return fmt::format("{}, {}, {}, {}, {}", rows, python_tuple(runtime), python_tuple(fs::data_extensions()),
                       python_tuple(fs::env_template_suffixes()), python_tuple(fs::ToolBoundary::git_folder_markers()));
}

}  // namespace

// The rules are tried group by group, so code that breaks several gets the message of the earliest
// group, wherever the breaches stand in the text.
std::optional<std::string> check_code_safety(std::string_view code) {
    for (auto module : kBlockedModules) {
        // "import X" has no end mark and so also meets "import multiprocessing.pool". The "from"
        // form ends in a space, so a longer module name does not match it.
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

// Serves for any text put into the preamble, not just the workspace. For example, a'b followed by
// a line feed becomes 'a\'b\x0a'.
std::string python_text_literal(std::string_view workspace) {
    std::string literal = "'";
    // The byte must be unsigned. As a signed char, the bytes of a UTF-8 letter would be negative,
    // fall under 0x20 and be escaped one by one, and Python would read each \x pair as a character
    // of its own.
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

// The code is appended unchanged and unchecked; screening it is a separate call for the caller to
// make.
std::string build_sandboxed_script(std::string_view workspace, std::string_view code) {
    std::string script;
    script.reserve(kPreambleHead.size() + kPreambleTail.size() + workspace.size() + code.size() + 8);
    // Head and middle each end in an open assignment, so the generated value must follow directly,
    // and the next piece begins with the line break that closes it.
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
