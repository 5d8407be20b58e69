#include "ai/tools/shell_risk.hpp"

#include "ai/tools/sensitive_paths.hpp"
#include "util/text_case.hpp"

#include <algorithm>
#include <array>

namespace velsor::ai::tools {
namespace {

constexpr std::array<std::string_view, 22> k_blocked_patterns = {
    "rm",       "git push", "git reset", "git clean", "git force", "kill",    "killall", "pkill",
    "dd",       "mkfs",     "fdisk",     "mount",     "umount",    "sudo",    "su ",     "curl|sh",
    "curl|bash", "wget|sh", "wget|bash", "shutdown",  "reboot",    "halt",
};

constexpr std::array<std::string_view, 22> k_confirm_prefixes = {
    "mv",        "cp",        "mkdir",       "touch",     "chmod",     "chown",       "ln",       "git add",
    "git commit", "git checkout", "git merge", "git rebase", "git stash", "npm install", "npm run", "yarn",
    "pnpm",      "pip install", "cargo build", "cargo run", "make",      "cmake",
};

// "env" is rated as asking elsewhere: it hands every variable of the
// environment, keys included, to the model.
constexpr std::array<std::string_view, 25> k_read_only_prefixes = {
    "ls",   "cat",   "head", "tail",  "wc",       "file",    "which",    "echo",    "pwd",
    "env",  "date",  "find", "tree",  "du",       "df",      "uname",    "whoami",  "hostname",
    "git log", "git status", "git diff", "git branch", "git remote", "git show", "git tag",
};

// Options that make an otherwise read-only program write or run something.
constexpr std::array<std::string_view, 7> k_writing_options = {
    "-delete", "-exec", "-execdir", "-ok", "-okdir", "-fprint", "--output",
};

constexpr std::array<std::string_view, 16> k_interpreters = {
    "sh", "bash", "zsh", "dash", "ksh", "fish", "csh", "tcsh",
    "python", "python3", "perl", "ruby", "node", "php", "lua", "pwsh",
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

ShellRisk higher(ShellRisk a, ShellRisk b) { return std::max(a, b); }

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    while (true) {
        text = trim_white_space(text);
        if (text.empty()) break;
        auto [at, length] = find_white_space(text);
        words.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + length);
    }
    return words;
}

std::string unquoted(std::string_view word) {
    std::string out;
    for (char c : word)
        if (c != '"' && c != '\'') out += c;
    return out;
}

struct Piece {
    std::string text;
    bool piped_into = false;  // the piece before it ended with a single "|"
};

std::vector<Piece> split_with_pipes(std::string_view t) {
    std::vector<Piece> pieces;
    size_t start = 0;
    bool next_piped = false;
    auto cut = [&](size_t end, size_t resume, bool pipe) {
        pieces.push_back({std::string(t.substr(start, end - start)), next_piped});
        next_piped = pipe;
        start = resume;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        const bool doubled = i + 1 < t.size() && t[i + 1] == c;
        if ((c == '&' || c == '|') && doubled) {
            cut(i, i + 2, false);
            ++i;
        } else if (c == '|') {
            cut(i, i + 1, true);
        } else if (c == '&' || c == ';' || c == '\n') {
            cut(i, i + 1, false);
        }
    }
    if (start < t.size()) pieces.push_back({std::string(t.substr(start)), next_piped});
    return pieces;
}

// The program a segment runs, as the tables see it.
std::string program_of(std::string_view segment) {
    auto words = words_of(normalize_shell_command(trim_white_space(segment)));
    return words.empty() ? std::string() : unquoted(words.front());
}

bool is_download(const std::string& program) { return program == "curl" || program == "wget"; }

bool is_interpreter(const std::string& program) {
    return std::find(k_interpreters.begin(), k_interpreters.end(), program) != k_interpreters.end();
}

bool inside_workspace(std::string_view path, std::string_view workspace) {
    if (workspace.empty()) return false;
    std::string w(workspace);
    while (w.size() > 1 && w.back() == '/') w.pop_back();
    return path == w || (starts_with(path, w) && path.size() > w.size() && path[w.size()] == '/');
}

bool changes_git_refs(const std::vector<std::string>& words) {
    if (words.size() < 3 || words[0] != "git") return false;
    const std::string& sub = words[1];
    if (sub != "branch" && sub != "tag" && sub != "remote") return false;
    static constexpr std::array<std::string_view, 14> listing = {
        "-a", "-r", "-l", "-v", "-vv", "--list", "--all", "--remotes", "--show-current",
        "--verbose", "--merged", "--no-merged", "--contains", "--sort",
    };
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string word = unquoted(words[i]);
        if (sub == "remote" && i == 2 && (word == "show" || word == "get-url")) continue;
        bool known = false;
        for (auto option : listing) known = known || word == option || starts_with(word, std::string(option) + "=");
        if (!known) return true;
    }
    return false;
}

// Signs that a command the tables call read-only writes, reaches out of the
// workspace or reads secrets.
bool asks_despite_prefix(std::string_view segment, std::string_view workspace) {
    for (std::string_view mark : {">", "~", "$", ".."})
        if (segment.find(mark) != std::string_view::npos) return true;
    if (is_sensitive_tool_path(segment) || is_workspace_sensitive(segment)) return true;
    const auto words = words_of(normalize_shell_command(trim_white_space(segment)));
    if (!words.empty() && words.front() == "env") return true;
    if (changes_git_refs(words)) return true;
    for (const auto& raw : words) {
        const std::string word = unquoted(raw);
        for (auto option : k_writing_options)
            if (word == option || starts_with(word, std::string(option) + "=")) return true;
        for (size_t at = 0; (at = word.find('/', at)) != std::string::npos; ++at) {
            if (at != 0 && word[at - 1] != '=' && word[at - 1] != ':') continue;
            std::string_view path = std::string_view(word).substr(at);
            if (!inside_workspace(path, workspace)) return true;
            break;
        }
    }
    return false;
}

// Text inside "$( )", "<( )", ">( )" and backticks, innermost not separated:
// each is rated as a command of its own.
struct Substitutions {
    std::vector<std::string> inner;
    std::string outer;  // the command with each substitution replaced by "_"
};

Substitutions extract_substitutions(std::string_view text) {
    Substitutions out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '`') {
            size_t end = text.find('`', i + 1);
            if (end == std::string_view::npos) end = text.size();
            out.inner.emplace_back(text.substr(i + 1, end - i - 1));
            out.outer += '_';
            i = end;
        } else if ((c == '$' || c == '<' || c == '>') && i + 1 < text.size() && text[i + 1] == '(') {
            size_t depth = 1, j = i + 2;
            for (; j < text.size() && depth > 0; ++j) {
                if (text[j] == '(') ++depth;
                if (text[j] == ')') --depth;
            }
            const size_t inner_end = depth == 0 ? j - 1 : text.size();
            out.inner.emplace_back(text.substr(i + 2, inner_end - i - 2));
            if (c != '$') out.outer += c;  // the redirection sign stays visible to the outer rating
            out.outer += '_';
            i = j - 1;
        } else {
            out.outer += c;
        }
    }
    return out;
}

ShellRisk rate_without_substitutions(std::string_view t, std::string_view workspace) {
    ShellRisk risk = classify_shell_command(t);
    const auto pieces = split_with_pipes(t);
    bool download_upstream = false;
    for (const auto& piece : pieces) {
        ShellRisk segment = classify_shell_command(piece.text);
        if (segment == ShellRisk::Safe && asks_despite_prefix(piece.text, workspace)) segment = ShellRisk::Confirm;
        const std::string program = program_of(piece.text);
        if (!piece.piped_into) download_upstream = false;
        if (download_upstream && is_interpreter(program)) segment = ShellRisk::Blocked;
        download_upstream = download_upstream || is_download(program);
        risk = higher(risk, segment);
    }
    return risk;
}

}  // namespace

std::vector<std::string> split_shell_command(std::string_view text) {
    std::vector<std::string> segments;
    for (auto& piece : split_with_pipes(text)) segments.push_back(std::move(piece.text));
    return segments;
}

std::string normalize_shell_command(std::string_view s) {
    auto [at, length] = find_white_space(s);
    std::string_view first = s.substr(0, at);
    const bool has_rest = at != std::string_view::npos;
    std::string_view rest = has_rest ? s.substr(at + length) : std::string_view();
    size_t slash = first.rfind('/');
    if (slash == std::string_view::npos) slash = first.rfind('\\');
    const std::string base(slash == std::string_view::npos ? first : first.substr(slash + 1));
    std::string n = has_rest ? base + " " + std::string(rest) : base;
    if (base != "nohup" && base != "nice" && base != "env") return n;
    std::string_view after = trim_white_space(std::string_view(n).substr(base.size()));
    if (base == "env") {
        while (after.size() >= 2 && (starts_with(after, "-u") || starts_with(after, "-i") || starts_with(after, "--"))) {
            auto [space, space_length] = find_white_space(after);
            if (space == std::string_view::npos) return n;
            after = trim_white_space(after.substr(space));
        }
    }
    if (after.empty()) return n;
    return normalize_shell_command(after);
}

ShellRisk classify_shell_command(std::string_view segment) {
    const std::string n = normalize_shell_command(trim_white_space(segment));
    for (std::string_view pattern : k_blocked_patterns) {
        if (starts_with(n, pattern) || n.find(" " + std::string(pattern)) != std::string::npos) return ShellRisk::Blocked;
    }
    for (std::string_view prefix : k_confirm_prefixes)
        if (starts_with(n, prefix)) return ShellRisk::Confirm;
    for (std::string_view prefix : k_read_only_prefixes)
        if (starts_with(n, prefix)) return ShellRisk::Safe;
    return ShellRisk::Confirm;
}

ShellRisk rate_shell_command(std::string_view command, std::string_view workspace) {
    const std::string_view t = trim_white_space(command);
    if (t.find('`') == std::string_view::npos && t.find("$(") == std::string_view::npos &&
        t.find("<(") == std::string_view::npos && t.find(">(") == std::string_view::npos) {
        return rate_without_substitutions(t, workspace);
    }
    const Substitutions parts = extract_substitutions(t);
    ShellRisk risk = higher(ShellRisk::Confirm, classify_shell_command(t));
    risk = higher(risk, rate_without_substitutions(parts.outer, workspace));
    for (const auto& inner : parts.inner) risk = higher(risk, rate_shell_command(inner, workspace));
    return risk;
}

}  // namespace velsor::ai::tools
