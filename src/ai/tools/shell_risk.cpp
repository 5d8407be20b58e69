#include "ai/tools/shell_risk.hpp"

#include "ai/tools/sensitive_paths.hpp"
#include "ai/tools/shell_git.hpp"
#include "ai/tools/shell_words.hpp"
#include "fs/path_guard.hpp"
#include "git/read_only_git.hpp"
#include "util/text_case.hpp"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velsor::ai::tools {
namespace {

constexpr std::array<std::string_view, 22> kBlockedPatterns = {
    "rm",       "git push", "git reset", "git clean", "git force", "kill",    "killall", "pkill",
    "dd",       "mkfs",     "fdisk",     "mount",     "umount",    "sudo",    "su ",     "curl|sh",
    "curl|bash", "wget|sh", "wget|bash", "shutdown",  "reboot",    "halt",
};

constexpr std::array<std::string_view, 22> kConfirmPrefixes = {
    "mv",        "cp",        "mkdir",       "touch",     "chmod",     "chown",       "ln",       "git add",
    "git commit", "git checkout", "git merge", "git rebase", "git stash", "npm install", "npm run", "yarn",
    "pnpm",      "pip install", "cargo build", "cargo run", "make",      "cmake",
};

constexpr std::array<std::string_view, 25> kReadOnlyPrefixes = {
    "ls",   "cat",   "head", "tail",  "wc",       "file",    "which",    "echo",    "pwd",
    "env",  "date",  "find", "tree",  "du",       "df",      "uname",    "whoami",  "hostname",
    "git log", "git status", "git diff", "git branch", "git remote", "git show", "git tag",
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

template <typename Names>
bool among(const Names& names, std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::vector<std::string> split_at_separators(std::string_view t) {
    std::vector<std::string> pieces;
    size_t start = 0;
    auto cut = [&](size_t end, size_t resume) {
        pieces.emplace_back(t.substr(start, end - start));
        start = resume;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        const bool doubled = i + 1 < t.size() && t[i + 1] == c;
        if ((c == '&' || c == '|') && doubled) {
            cut(i, i + 2);
            ++i;
        } else if (c == '|' || c == '&' || c == ';' || c == '\n') {
            cut(i, i + 1);
        }
    }
    if (start < t.size()) pieces.emplace_back(t.substr(start));
    return pieces;
}

// What the blocked and confirm tables alone say of one text: Safe when
// neither names it (whether it is read-only is for the parsed words to show).
ShellRisk table_hit(std::string_view text) {
    const ShellRisk risk = classify_shell_command(text);
    if (risk == ShellRisk::Blocked) return risk;
    const std::string n = normalize_shell_command(trim_white_space(text));
    for (std::string_view prefix : kConfirmPrefixes)
        if (starts_with(n, prefix)) return ShellRisk::Confirm;
    return ShellRisk::Safe;
}

// The tables on the command's text as sent, whole and cut at its separators:
// the floor under the judgement of the parsed words, which can only raise it.
ShellRisk table_floor(std::string_view t) {
    ShellRisk risk = table_hit(t);
    for (const auto& segment : split_at_separators(t)) risk = std::max(risk, table_hit(segment));
    return risk;
}

// ---- what a program is

// A download: its output is whatever a server sent.
constexpr std::string_view kDownloads[] = {
    "curl", "wget", "wget2", "aria2c", "axel", "fetch", "http", "https", "xh", "lynx", "links",
    "elinks", "w3m", "nc", "ncat", "netcat", "socat", "telnet", "ftp", "tftp", "lftp", "ssh",
};

// Programs that run the text or the file they are given (version suffixes
// such as python3.11 or perl5.36 are dropped before comparing).
constexpr std::string_view kInterpreters[] = {
    "sh", "bash", "zsh", "dash", "ksh", "mksh", "yash", "ash", "fish", "csh", "tcsh", "xonsh",
    "python", "pypy", "perl", "ruby", "node", "nodejs", "deno", "bun", "php", "lua", "luajit",
    "tclsh", "wish", "Rscript", "julia", "pwsh", "awk", "gawk", "mawk", "eval", "source",
};

constexpr std::string_view kShells[] = {
    "sh", "bash", "zsh", "dash", "ksh", "mksh", "yash", "ash", "busybox", "fish", "xonsh",
};

// Programs that run another program named among their arguments.
constexpr std::string_view kWrappers[] = {
    "env",    "exec",    "command", "builtin", "nice",   "nohup",  "time",     "timeout", "stdbuf", "xargs",
    "setsid", "sudo",    "doas",    "su",      "runuser", "pkexec", "busybox", "ionice",  "chrt",   "taskset",
    "flock",  "watch",   "parallel", "unbuffer", "script", "strace", "chroot",  "unshare", "fakeroot", "find",
};

std::string_view base_name(std::string_view word) {
    const size_t slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

std::string_view without_version(std::string_view name) {
    while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.')) name.remove_suffix(1);
    return name;
}

bool is_interpreter_name(std::string_view word) {
    const std::string_view name = base_name(word);
    return name == "." || among(kInterpreters, name) || among(kInterpreters, without_version(name));
}

bool is_download_name(std::string_view word) { return among(kDownloads, base_name(word)); }

// The program, or with a wrapper any word after it, answers `test`.
bool runs(const shell::Command& c, bool (*test)(std::string_view)) {
    if (c.kind != shell::CommandKind::Simple || c.words.empty()) return false;
    if (test(c.words[0].text)) return true;
    if (!among(kWrappers, base_name(c.words[0].text))) return false;
    return std::any_of(c.words.begin() + 1, c.words.end(), [&](const shell::Word& w) { return test(w.text); });
}

// A program named by an expansion or a pattern may be any program: a
// download, a shell.
bool program_unknown(const shell::Command& c) {
    return c.kind == shell::CommandKind::Simple && !c.words.empty() &&
           (c.words[0].expands || !c.words[0].substitutions.empty() || c.words[0].globs);
}

bool runs_download(const shell::Command& c) { return program_unknown(c) || runs(c, is_download_name); }

bool runs_interpreter(const shell::Command& c) { return program_unknown(c) || runs(c, is_interpreter_name); }

// For a text that does not parse: a download and an interpreter named in it at all.
bool names_download_and_interpreter(std::string_view text) {
    bool download = false, interpreter = false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        const bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '.' || c == '_' || c == '-' || c == '/';
        if (name_char) continue;
        const std::string_view word = text.substr(start, i - start);
        download = download || is_download_name(word);
        interpreter = interpreter || (word != "." && is_interpreter_name(word));
        start = i + 1;
    }
    return download && interpreter;
}

// The texts a command hands to a shell to read: "sh -c TEXT" and "eval WORDS".
std::vector<std::string> inner_scripts(const shell::Command& c) {
    std::vector<std::string> texts;
    if (c.kind != shell::CommandKind::Simple) return texts;
    bool after_shell = false;
    for (size_t i = 0; i < c.words.size(); ++i) {
        const std::string& w = c.words[i].text;
        if (base_name(w) == "eval") {
            std::string joined;
            for (size_t j = i + 1; j < c.words.size(); ++j) joined += (j > i + 1 ? " " : "") + c.words[j].text;
            texts.push_back(joined);
            break;
        }
        if (among(kShells, base_name(w))) after_shell = true;
        const bool c_option = w.size() > 1 && w[0] == '-' && w[1] != '-' && w.find('c') != std::string::npos;
        if (after_shell && c_option && i + 1 < c.words.size()) {
            texts.push_back(c.words[i + 1].text);
            break;
        }
    }
    return texts;
}

// Every substitution a command's own words, prefixes and redirections hold.
void for_each_substitution(const shell::Command& c, const std::function<void(const shell::Script&)>& visit) {
    auto of_word = [&](const shell::Word& w) {
        for (const auto& s : w.substitutions) visit(s);
    };
    for (const auto& w : c.assignments) of_word(w);
    for (const auto& w : c.words) of_word(w);
    for (const auto& r : c.redirects) {
        of_word(r.target);
        if (r.body) of_word(*r.body);
    }
}

bool script_has(const shell::Script& s, bool (*test)(const shell::Command&), int depth);

// The command, or anything it holds or runs, answers `test`.
bool command_has(const shell::Command& c, bool (*test)(const shell::Command&), int depth) {
    if (depth > shell::kMaxNesting) return true;
    if (test(c)) return true;
    bool found = false;
    for_each_substitution(c, [&](const shell::Script& s) { found = found || script_has(s, test, depth + 1); });
    for (const auto& body : c.bodies) found = found || script_has(body, test, depth + 1);
    for (const auto& text : inner_scripts(c)) found = found || script_has(shell::parse_shell_words(text).script, test, depth + 1);
    return found;
}

bool script_has(const shell::Script& s, bool (*test)(const shell::Command&), int depth) {
    for (const auto& p : s.pipelines)
        for (const auto& stage : p.stages)
            if (command_has(stage, test, depth)) return true;
    return false;
}

// A download's output handed straight to an interpreter within one command:
// "sh <(curl …)", "bash <<< \"$(wget …)\"", "curl … > >(sh)", "$(curl …)".
bool feeds_interpreter(const shell::Command& c, int depth) {
    bool download = runs(c, is_download_name), interpreter = runs_interpreter(c);
    for_each_substitution(c, [&](const shell::Script& s) {
        download = download || script_has(s, runs_download, depth + 1);
        interpreter = interpreter || script_has(s, runs_interpreter, depth + 1);
    });
    return download && interpreter;
}

// ---- read-only programs and their options

// Attached: a value only as "--name=value". PathList: paths joined by ":".
// RefFormat: a format of git's ref listings.
enum class Takes { Nothing, Text, Path, PathList, RefFormat, Attached };
enum class Operands { None, Paths, Text, DateFormat };

struct LongOption {
    std::string_view name;
    Takes takes = Takes::Nothing;
};

// Only what is listed is known not to write or run anything.
struct OptionRules {
    std::string_view flags;     // short options that take nothing
    std::string_view text;      // short options that take a text, attached or as the next word
    std::string_view path;      // short options that take a path
    std::string_view attached;  // short options whose optional value can only be attached
    std::vector<LongOption> longs;
    Operands operands = Operands::Paths;
    bool numeric = false;       // "-5" as in head -5
    std::string_view path_list;  // short options that take paths joined by ":"
};

constexpr Takes T = Takes::Text, P = Takes::Path, PL = Takes::PathList, RF = Takes::RefFormat, A = Takes::Attached;

const std::map<std::string_view, OptionRules>& program_rules() {
    static const std::map<std::string_view, OptionRules> rules = {
        // -L (follow every link) is left out: a listing could then leave the workspace.
        {"ls", {"aAbBcCdfFgGhHiklmnNopqQrRsStuUvxXZ1", "ITw", "", "",
                {{"all"}, {"almost-all"}, {"author"}, {"escape"}, {"block-size", T}, {"ignore-backups"}, {"color", A},
                 {"classify", A}, {"file-type"}, {"format", T}, {"full-time"}, {"group-directories-first"}, {"no-group"},
                 {"human-readable"}, {"si"}, {"dereference-command-line"}, {"dereference-command-line-symlink-to-dir"},
                 {"hide", T}, {"hyperlink", A}, {"indicator-style", T}, {"inode"}, {"ignore", T}, {"kibibytes"},
                 {"literal"}, {"numeric-uid-gid"}, {"hide-control-chars"}, {"show-control-chars"}, {"quote-name"},
                 {"quoting-style", T}, {"reverse"}, {"recursive"}, {"size"}, {"sort", T}, {"time", T},
                 {"time-style", T}, {"tabsize", T}, {"width", T}, {"context"}, {"zero"}, {"directory"}}}},
        {"cat", {"AbeEnstTuv", "", "", "",
                 {{"show-all"}, {"number-nonblank"}, {"show-ends"}, {"number"}, {"squeeze-blank"}, {"show-tabs"},
                  {"show-nonprinting"}}}},
        {"head", {"qvz", "nc", "", "", {{"lines", T}, {"bytes", T}, {"quiet"}, {"silent"}, {"verbose"}, {"zero-terminated"}},
                  Operands::Paths, true}},
        {"tail", {"qvz", "nc", "", "", {{"lines", T}, {"bytes", T}, {"quiet"}, {"silent"}, {"verbose"}, {"zero-terminated"}},
                  Operands::Paths, true}},
        {"wc", {"cmlLw", "", "", "", {{"bytes"}, {"chars"}, {"lines"}, {"words"}, {"max-line-length"}, {"total", T}}}},
        // -C compiles a magic file next to it, -p sets access times, -S drops file's own sandbox.
        // -m names magic files joined by ":", whose lines file's warnings quote.
        {"file", {"bcdEhiklLNnr0", "eFP", "", "",
                  {{"brief"}, {"mime"}, {"mime-type"}, {"mime-encoding"}, {"apple"}, {"extension"}, {"keep-going"},
                   {"list"}, {"dereference"}, {"no-dereference"}, {"raw"}, {"no-pad"}, {"print0"}, {"separator", T},
                   {"exclude", T}, {"exclude-quiet", T}, {"magic-file", PL}, {"parameter", T}, {"checking-printout"}},
                  Operands::Paths, false, "m"}},
        {"which", {"as", "", "", "", {}, Operands::Text}},
        {"pwd", {"LP", "", "", "", {}, Operands::None}},
        // -s and an operand that is not a "+FORMAT" set the clock.
        {"date", {"uR", "d", "r", "I",
                  {{"utc"}, {"universal"}, {"rfc-email"}, {"iso-8601", A}, {"rfc-3339", T}, {"date", T},
                   {"reference", P}, {"debug"}},
                  Operands::DateFormat}},
        // -o writes the listing to a file, -R writes one into every folder, -l follows links.
        {"tree", {"adfiqNQpugshDFvtcUrCnAJXSx", "LPI", "", "",
                  {{"noreport"}, {"dirsfirst"}, {"filesfirst"}, {"charset", T}, {"filelimit", T}, {"du"}, {"si"},
                   {"prune"}, {"matchdirs"}, {"ignore-case"}, {"timefmt", T}, {"sort", T}, {"gitignore"}}}},
        {"du", {"0abchHklmsSx", "dtB", "", "",
                {{"null"}, {"all"}, {"apparent-size"}, {"bytes"}, {"total"}, {"human-readable"}, {"si"}, {"summarize"},
                 {"separate-dirs"}, {"one-file-system"}, {"count-links"}, {"max-depth", T}, {"threshold", T},
                 {"block-size", T}, {"time", A}, {"time-style", T}, {"exclude", T}, {"inodes"}}}},
        // df's --output names columns, not a file.
        {"df", {"ahHiklPTv", "tx", "", "",
                {{"all"}, {"human-readable"}, {"si"}, {"inodes"}, {"local"}, {"portability"}, {"print-type"}, {"total"},
                 {"no-sync"}, {"sync"}, {"output", A}, {"type", T}, {"exclude-type", T}, {"block-size", T}}}},
        {"uname", {"asnrvmpio", "", "", "",
                   {{"all"}, {"kernel-name"}, {"nodename"}, {"kernel-release"}, {"kernel-version"}, {"machine"},
                    {"processor"}, {"hardware-platform"}, {"operating-system"}},
                   Operands::None}},
        {"whoami", {"", "", "", "", {}, Operands::None}},
        // An operand, -F and -b set the name. -a, -A, -d, -f and -i look the
        // name or the addresses up, which may ask a DNS server; -I only reads
        // the interfaces.
        {"hostname", {"Isyv", "", "", "",
                      {{"all-ip-addresses"}, {"short"}, {"yp"}, {"nis"}, {"verbose"}},
                      Operands::None}},
    };
    return rules;
}

// Options of git's listing commands; --output, --ext-diff, --textconv and
// --show-signature (which runs gpg) are not among them.
const OptionRules& git_history_rules() {
    static const OptionRules rules{
        "pusizRqw", "nSG", "", "UMCB",
        {{"oneline"}, {"max-count", T}, {"skip", T}, {"since", T}, {"until", T}, {"after", T}, {"before", T},
         {"author", T}, {"committer", T}, {"grep", T}, {"all-match"}, {"invert-grep"}, {"regexp-ignore-case"},
         {"all"}, {"branches", A}, {"tags", A}, {"remotes", A}, {"graph"}, {"decorate", A}, {"no-decorate"},
         {"stat", A}, {"shortstat"}, {"numstat"}, {"name-only"}, {"name-status"}, {"patch"}, {"no-patch"},
         {"format", T}, {"pretty", A}, {"abbrev-commit"}, {"no-abbrev-commit"}, {"abbrev", A}, {"date", T},
         {"reverse"}, {"first-parent"}, {"merges"}, {"no-merges"}, {"follow"}, {"topo-order"}, {"date-order"},
         {"author-date-order"}, {"left-right"}, {"cherry-pick"}, {"boundary"}, {"color", A}, {"no-color"},
         {"relative-date"}, {"full-history"}, {"simplify-by-decoration"}, {"source"}, {"no-walk", A},
         {"dirstat", A}, {"summary"}, {"raw"}, {"unified", T}, {"word-diff", A}, {"ignore-all-space"},
         {"ignore-space-change"}, {"ignore-blank-lines"}, {"no-renames"}, {"find-renames", A}, {"diff-filter", T},
         {"full-diff"}, {"parents"}, {"children"}, {"no-ext-diff"}, {"no-textconv"}, {"cached"}, {"staged"},
         {"minimal"}, {"patience"}, {"histogram"}, {"diff-algorithm", T}, {"check"}, {"exit-code"}, {"quiet"},
         {"relative", A}, {"text"}, {"merge-base"}, {"src-prefix", T}, {"dst-prefix", T}, {"no-prefix"},
         {"full-index"}, {"binary"}, {"ignore-cr-at-eol"}, {"ignore-space-at-eol"}, {"color-words", A},
         {"color-moved", A}, {"function-context"}},
        Operands::Paths, true};
    return rules;
}

const std::map<std::string_view, OptionRules>& git_rules() {
    static const std::map<std::string_view, OptionRules> rules = {
        {"log", git_history_rules()},
        {"show", git_history_rules()},
        {"diff", git_history_rules()},
        // -v shows the staged diff through the repository's textconv programs, which
        // status cannot be told to leave out; --ignore-submodules could look into them.
        {"status", {"sbz", "", "", "u",
                    {{"short"}, {"branch"}, {"porcelain", A}, {"long"}, {"untracked-files", A},
                     {"ignored", A}, {"column", A}, {"no-column"}, {"ahead-behind"},
                     {"no-ahead-behind"}, {"renames"}, {"no-renames"}, {"find-renames", A}, {"show-stash"}, {"null"}}}},
        // An operand creates a branch or a tag. A format may print the objects listed.
        {"branch", {"arlvi", "", "", "",
                    {{"all"}, {"remotes"}, {"list"}, {"verbose"}, {"show-current"}, {"merged"}, {"no-merged"},
                     {"contains"}, {"no-contains"}, {"sort", T}, {"format", RF}, {"color", A}, {"no-color"},
                     {"column", A}, {"no-column"}, {"ignore-case"}, {"points-at", T}, {"abbrev", A}, {"no-abbrev"}},
                    Operands::None}},
        {"tag", {"li", "", "", "n",
                 {{"list"}, {"sort", T}, {"contains"}, {"no-contains"}, {"merged"}, {"no-merged"}, {"points-at", T},
                  {"format", RF}, {"column", A}, {"no-column"}, {"ignore-case"}, {"color", A}},
                 Operands::None}},
    };
    return rules;
}

constexpr std::string_view kFindPlain[] = {
    "-print", "-print0", "-ls", "-prune", "-depth", "-empty", "-true", "-false", "-readable",
    "-writable", "-executable", "-nouser", "-nogroup", "-xdev", "-mount", "-noleaf", "-quit", "-daystart",
    "-not", "-a", "-and", "-o", "-or", "!", "(", ")", ",",
};
constexpr std::string_view kFindWithText[] = {
    "-name", "-iname", "-path", "-ipath", "-wholename", "-iwholename", "-regex", "-iregex",
    "-regextype", "-type", "-xtype", "-maxdepth", "-mindepth", "-size", "-mtime", "-mmin", "-atime",
    "-amin", "-ctime", "-cmin", "-perm", "-user", "-group", "-uid", "-gid", "-links", "-inum",
    "-lname", "-ilname", "-used", "-printf", "-newermt", "-newerat", "-newerct",
};
constexpr std::string_view kFindWithPath[] = {
    "-newer", "-anewer", "-cnewer", "-samefile",
};

// ---- the judgement

class Judge {
public:
    explicit Judge(std::string_view workspace) {
        std::error_code error;
        if (!workspace.empty()) m_workspace = std::filesystem::weakly_canonical(std::string(workspace), error).native();
        if (error) m_workspace.clear();
        m_programs_trusted = path_is_trusted();
    }

    ShellRisk script(const shell::Script& s, int depth) const {
        ShellRisk risk = ShellRisk::Safe;
        for (const auto& p : s.pipelines) risk = std::max(risk, pipeline(p, depth));
        return risk;
    }

    // The tables see the trimmed text; the parse sees what the shell will get.
    ShellRisk text(std::string_view command, int depth) const {
        if (depth > shell::kMaxNesting) return ShellRisk::Confirm;
        const ShellRisk floor = table_floor(trim_white_space(command));
        if (floor == ShellRisk::Blocked) return floor;
        const shell::ParsedScript parsed = shell::parse_shell_words(command);
        ShellRisk risk = std::max(floor, script(parsed.script, depth));
        if (!parsed.complete && names_download_and_interpreter(command)) return ShellRisk::Blocked;
        // Nothing to run (blanks, a comment) is not proven safe either; nor is
        // a text with a NUL, which the shell would get cut short.
        if (!parsed.complete || parsed.script.pipelines.empty() || command.find('\0') != std::string_view::npos)
            risk = std::max(risk, ShellRisk::Confirm);
        return risk;
    }

private:
    std::string m_workspace;  // canonical; empty when none is open
    bool m_programs_trusted = false;
    const fs::ToolBoundary m_boundary = fs::ToolBoundary::current();
    mutable std::optional<bool> m_own_repository;
    mutable std::unique_ptr<RepositoryLooks> m_repository;  // made for the first git look that asks git

    const RepositoryLooks& repository() const {
        if (!m_repository) m_repository = std::make_unique<RepositoryLooks>(m_workspace);
        return *m_repository;
    }

    // git only looks without asking in a repository that is the workspace's
    // own real .git folder: one the workspace merely mimics, a .git file or
    // link pointing elsewhere, or a repository above it could be anything.
    bool workspace_has_own_repository() const {
        if (!m_own_repository) m_own_repository = !m_workspace.empty() && git::is_own_repository(m_workspace);
        return *m_own_repository;
    }

    // The search path decides which file a bare program name runs: an entry
    // relative to the current folder or inside the workspace could make it the
    // workspace's own file.
    bool path_is_trusted() const {
        const char* path = std::getenv("PATH");
        if (!path) return true;  // the shell's own default path
        std::string_view rest(path);
        while (true) {
            const size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (entry.empty() || entry[0] != '/') return false;
            std::error_code error;
            const std::string resolved = std::filesystem::weakly_canonical(std::string(entry), error).native();
            if (error || inside(resolved)) return false;
            if (colon == std::string_view::npos) return true;
            rest.remove_prefix(colon + 1);
        }
    }

    ShellRisk pipeline(const shell::Pipeline& p, int depth) const {
        ShellRisk risk = ShellRisk::Safe;
        bool download_upstream = false;
        for (const auto& stage : p.stages) {
            if (download_upstream && command_has(stage, runs_interpreter, depth)) return ShellRisk::Blocked;
            download_upstream = download_upstream || command_has(stage, runs_download, depth);
            risk = std::max(risk, command(stage, depth));
        }
        return risk;
    }

    ShellRisk command(const shell::Command& c, int depth) const {
        if (depth > shell::kMaxNesting) return ShellRisk::Confirm;
        ShellRisk risk = ShellRisk::Safe;
        bool has_substitution = false;
        for_each_substitution(c, [&](const shell::Script& s) {
            has_substitution = true;
            risk = std::max(risk, script(s, depth + 1));
        });
        for (const auto& body : c.bodies) risk = std::max(risk, script(body, depth + 1));
        for (const auto& inner : inner_scripts(c)) risk = std::max(risk, text(inner, depth + 1));
        if (c.kind == shell::CommandKind::Simple && blocked_by_tables(c)) return ShellRisk::Blocked;
        if (feeds_interpreter(c, depth)) return ShellRisk::Blocked;
        bool proven = !has_substitution && redirects_stay_read_only(c);
        switch (c.kind) {
            case shell::CommandKind::Simple: proven = proven && simple_is_read_only(c); break;
            case shell::CommandKind::Subshell:
            case shell::CommandKind::Group: break;  // as safe as the list inside
            case shell::CommandKind::Compound: proven = false; break;
        }
        return proven ? risk : std::max(risk, ShellRisk::Confirm);
    }

    // The Part's tables on the words as the program receives them, so that
    // quoting ("r''m", "git 'push'") and folders ("/bin/rm") hide nothing.
    static bool blocked_by_tables(const shell::Command& c) {
        std::string joined;
        for (const auto& w : c.words) joined += (joined.empty() ? "" : " ") + w.text;
        return !joined.empty() && classify_shell_command(joined) == ShellRisk::Blocked;
    }

    static bool is_static(const shell::Word& w) { return !w.expands && w.substitutions.empty(); }

    bool redirects_stay_read_only(const shell::Command& c) const {
        for (const auto& r : c.redirects) {
            if (!is_static(r.target) || r.target.globs) return false;
            switch (r.op) {
                case shell::RedirectOp::Read:
                    if (!path_ok(r.target.text)) return false;
                    break;
                case shell::RedirectOp::DupRead:
                case shell::RedirectOp::DupWrite:
                    if (r.target.text != "-" && !std::all_of(r.target.text.begin(), r.target.text.end(),
                                                             [](char ch) { return ch >= '0' && ch <= '9'; }))
                        return false;  // ">&file" writes the file
                    break;
                case shell::RedirectOp::HereDoc:
                    if (!is_static(*r.body)) return false;
                    break;
                case shell::RedirectOp::HereString: break;
                default: return false;
            }
        }
        return true;
    }

    bool inside(const std::string& canonical) const {
        if (m_workspace.empty()) return false;
        if (m_workspace == "/") return true;
        return canonical == m_workspace ||
               (starts_with(canonical, m_workspace) && canonical.size() > m_workspace.size() &&
                canonical[m_workspace.size()] == '/');
    }

    // Inside the workspace once every link of the existing part is resolved, no
    // secret, no credential file and nothing of the program's own; a file only when it is a regular
    // one (a FIFO would hold the command until its time limit, a device or a
    // socket may do anything).
    // "-" is standard input to some programs and a file of that name to
    // others: it passes as that file too.
    bool path_ok(const std::string& text) const {
        if (text == "-") return path_ok("./-");
        if (is_sensitive_tool_path(text) || is_workspace_sensitive(text)) return false;
        const auto found = resolved_in(text);
        if (!found) return false;
        const std::string& resolved = *found;
        if (!inside(resolved)) return false;
        if (is_sensitive_tool_path(resolved) || is_workspace_sensitive(resolved) || m_boundary.holds_state(resolved))
            return false;
        // Whatever a listed program does with a credential file, the model may see its content;
        // what other files hold is judged at the door to the model.
        if (fs::is_credential_path(resolved)) return false;
        struct stat st;
        return ::stat(resolved.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
    }

    // The path as the program in the workspace finds it, the links of its
    // existing part resolved.
    std::optional<std::string> resolved_in(const std::string& text) const {
        const std::filesystem::path joined =
            !text.empty() && text[0] == '/' ? std::filesystem::path(text) : std::filesystem::path(m_workspace) / text;
        std::error_code error;
        std::string resolved = std::filesystem::weakly_canonical(joined, error).native();
        if (error) return std::nullopt;
        return resolved;
    }

    // The words the program receives: a pattern becomes the names it matches,
    // each of which must pass as a path (a name can start with "-" too).
    std::optional<std::vector<std::string>> arguments_of(const shell::Command& c) const {
        std::vector<std::string> args;
        for (size_t i = 1; i < c.words.size(); ++i) {
            const shell::Word& w = c.words[i];
            if (!w.globs) {
                args.push_back(w.text);
                continue;
            }
            std::string pattern = w.pattern;
            std::string prefix;
            if (pattern.empty() || pattern[0] != '/') {
                for (char ch : m_workspace) {
                    if (ch == '*' || ch == '?' || ch == '[' || ch == '\\') prefix += '\\';
                    prefix += ch;
                }
                prefix += '/';
            }
            glob_t found{};
            const int rc = ::glob((prefix + pattern).c_str(), 0, nullptr, &found);
            if (rc == GLOB_NOMATCH) {
                args.push_back(w.text);  // the shell passes the pattern on as it stands
            } else if (rc != 0) {
                globfree(&found);
                return std::nullopt;
            } else {
                const size_t strip = prefix.empty() ? 0 : m_workspace.size() + 1;
                for (size_t k = 0; k < found.gl_pathc; ++k) {
                    std::string match = found.gl_pathv[k];
                    if (!path_ok(match)) {
                        globfree(&found);
                        return std::nullopt;
                    }
                    args.push_back(match.substr(strip));
                }
            }
            globfree(&found);
        }
        return args;
    }

    bool simple_is_read_only(const shell::Command& c) const {
        if (!c.assignments.empty() || c.words.empty() || !m_programs_trusted) return false;
        for (const auto& w : c.words)
            if (!is_static(w)) return false;
        const shell::Word& program = c.words[0];
        if (program.globs || program.text.find('/') != std::string::npos) return false;
        const auto args = arguments_of(c);
        if (!args) return false;
        if (program.text == "echo") return true;  // prints its words, whatever they are
        if (program.text == "git") return git_is_read_only(*args);
        if (program.text == "find") return find_is_read_only(*args);
        const auto& rules = program_rules();
        const auto found = rules.find(program.text);
        return found != rules.end() && options_ok(found->second, *args);
    }

    bool options_ok(const OptionRules& rules, const std::vector<std::string>& args) const {
        return read_words(rules, args).has_value();
    }

    // The words as the program reads them, each option's value judged as the
    // program takes it; nullopt when an option or a value is not proven.
    std::optional<ReadWords> read_words(const OptionRules& rules, const std::vector<std::string>& args) const {
        ReadWords words;
        bool options_ended = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // An option's value: the attached text, else the next word.
            auto value = [&](std::optional<std::string> attached) -> std::optional<std::string> {
                if (attached) return attached;
                if (++i >= args.size()) return std::nullopt;
                return args[i];
            };
            if (!options_ended && a == "--") {
                options_ended = true;
            } else if (!options_ended && starts_with(a, "--")) {
                const size_t first = i;
                const size_t equals = a.find('=');
                const std::string name = a.substr(0, equals);
                const auto option = std::find_if(rules.longs.begin(), rules.longs.end(),
                                                 [&](const LongOption& o) { return name.substr(2) == o.name; });
                if (option == rules.longs.end()) return std::nullopt;
                std::optional<std::string> attached;
                if (equals != std::string::npos) attached = a.substr(equals + 1);
                if (option->takes == Takes::Nothing && attached) return std::nullopt;
                if (option->takes != Takes::Nothing && option->takes != Takes::Attached) {
                    const auto v = value(attached);
                    if (!v || !value_ok(option->takes, *v)) return std::nullopt;
                }
                words.options.push_back(name);
                words.spelled.emplace_back(args.begin() + static_cast<std::ptrdiff_t>(first),
                                           args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            } else if (!options_ended && a.size() > 1 && a[0] == '-') {
                if (rules.numeric && std::all_of(a.begin() + 1, a.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                    words.options.push_back("-n");  // "-5" is "-n 5"
                    words.spelled.push_back({a});
                    continue;
                }
                for (size_t k = 1; k < a.size(); ++k) {
                    const char ch = a[k];
                    words.options.push_back(std::string{'-', ch});
                    words.spelled.push_back({std::string{'-', ch}});
                    if (rules.flags.find(ch) != std::string_view::npos) continue;
                    if (rules.attached.find(ch) != std::string_view::npos) {
                        words.spelled.back() = {"-" + a.substr(k)};
                        break;
                    }
                    const Takes takes = rules.path.find(ch) != std::string_view::npos        ? Takes::Path
                                        : rules.path_list.find(ch) != std::string_view::npos ? Takes::PathList
                                        : rules.text.find(ch) != std::string_view::npos      ? Takes::Text
                                                                                             : Takes::Nothing;
                    if (takes == Takes::Nothing) return std::nullopt;
                    const auto v = value(k + 1 < a.size() ? std::optional(a.substr(k + 1)) : std::nullopt);
                    if (!v || !value_ok(takes, *v)) return std::nullopt;
                    words.spelled.back() = {std::string{'-', ch}, *v};
                    break;
                }
            } else {
                switch (rules.operands) {
                    case Operands::None: return std::nullopt;
                    case Operands::Text: break;
                    case Operands::Paths:
                        if (!path_ok(a)) return std::nullopt;
                        break;
                    case Operands::DateFormat:
                        if (!starts_with(a, "+")) return std::nullopt;
                        break;
                }
                (options_ended ? words.after_dashes : words.operands).push_back(a);
            }
        }
        return words;
    }

    // An option's value by what the program makes of it: every entry of a
    // list is a path (a folder among file's magic files is every file in it,
    // so only files pass).
    bool value_ok(Takes takes, const std::string& v) const {
        if (takes == Takes::Text) return true;
        // %(raw) and %(*raw) print the object a ref names, a blob's content too.
        if (takes == Takes::RefFormat) return v.find("%(raw") == std::string::npos && v.find("%(*raw") == std::string::npos;
        if (takes == Takes::Path) return path_ok(v);
        std::string_view rest(v);
        while (true) {
            const size_t colon = rest.find(':');
            const std::string entry(rest.substr(0, colon));
            if (!entry.empty()) {
                const auto found = resolved_in(entry);
                std::error_code error;
                if (!found || !path_ok(entry) || std::filesystem::is_directory(*found, error)) return false;
            }
            if (colon == std::string_view::npos) return true;
            rest.remove_prefix(colon + 1);
        }
    }

    // Global options (-c, -C, --git-dir, --exec-path, …) can make git run
    // programs or act elsewhere; difftool, and every command not listed, asks.
    bool git_is_read_only(const std::vector<std::string>& args) const {
        if (!workspace_has_own_repository()) return false;
        size_t i = 0;
        while (i < args.size() && args[i] == "--no-pager") ++i;
        if (i >= args.size()) return false;
        const std::string& sub = args[i];
        const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        if (sub == "remote") {
            // "remote show" asks the remote unless -n; the other subcommands change the list.
            // An address that carries a password or a token is judged where the output leaves for the model.
            if (rest.empty()) return true;
            const bool listed = rest == std::vector<std::string>{"-v"} || rest == std::vector<std::string>{"--verbose"} ||
                                (rest.size() == 2 && rest[0] == "get-url" && !starts_with(rest[1], "-")) ||
                                (rest.size() == 3 && rest[0] == "show" && rest[1] == "-n" && !starts_with(rest[2], "-"));
            return listed;
        }
        const auto& rules = git_rules();
        const auto found = rules.find(sub);
        if (found == rules.end()) return false;
        const auto words = read_words(found->second, rest);
        if (!words) return false;
        // What a look prints of the files is judged by the names it prints them under.
        const bool shows_files = sub == "log" || sub == "show" || sub == "diff";
        return !shows_files || !git_look_may_print_credentials(sub, *words, repository());
    }

    bool find_is_read_only(const std::vector<std::string>& args) const {
        size_t i = 0;
        while (i < args.size() && args[i] == "-P") ++i;  // -H and -L follow links out
        auto expression_starts = [](const std::string& a) {
            return (a.size() > 1 && a[0] == '-') || a == "(" || a == ")" || a == "!" || a == ",";
        };
        for (; i < args.size() && !expression_starts(args[i]); ++i)
            if (!path_ok(args[i])) return false;
        for (; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (among(kFindPlain, a)) continue;
            const bool text = among(kFindWithText, a), path = among(kFindWithPath, a);
            if (!text && !path) return false;  // -delete, -exec*, -ok*, -fprint*, -fls, -files0-from, …
            if (++i >= args.size()) return false;
            if (path && !path_ok(args[i])) return false;
        }
        return true;
    }
};

}  // namespace

std::vector<std::string> split_shell_command(std::string_view text) {
    return split_at_separators(text);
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
    for (std::string_view pattern : kBlockedPatterns) {
        if (starts_with(n, pattern) || n.find(" " + std::string(pattern)) != std::string::npos) return ShellRisk::Blocked;
    }
    for (std::string_view prefix : kConfirmPrefixes)
        if (starts_with(n, prefix)) return ShellRisk::Confirm;
    for (std::string_view prefix : kReadOnlyPrefixes)
        if (starts_with(n, prefix)) return ShellRisk::Safe;
    return ShellRisk::Confirm;
}

ShellRisk rate_shell_command(std::string_view command, std::string_view workspace) {
    return Judge(workspace).text(command, 0);
}

}  // namespace velsor::ai::tools
