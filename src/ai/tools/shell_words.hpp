#pragma once
// A shell command line read the way POSIX sh (and bash, where it reads more)
// would read it, so that a rule can judge what it runs: the simple commands
// with their words after quote removal, their NAME=value prefixes and
// redirections, the pipelines and groups around them, and the command and
// process substitutions inside them. Nothing is run or expanded here; what the
// shell would expand is flagged instead.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::tools::shell {

struct Script;

struct Word {
    std::string text;     // after quote removal; expansions stay as written
    std::string pattern;  // `text` with the quoted * ? [ \ escaped, for file-name matching
    bool expands = false;  // a parameter, arithmetic, tilde or brace expansion, or a substitution
    bool globs = false;    // an unquoted * ? or [ the shell matches against file names
    std::vector<Script> substitutions;  // each $( ), ` `, <( ) and >( ) inside, read as a script
};

enum class RedirectOp {
    Read,        // <
    Write,       // >
    Append,      // >>
    ReadWrite,   // <>
    Clobber,     // >|
    WriteBoth,   // &>  (bash)
    AppendBoth,  // &>> (bash)
    DupRead,     // <&
    DupWrite,    // >&
    HereDoc,     // << and <<-
    HereString,  // <<< (bash)
};

struct Redirect {
    RedirectOp op = RedirectOp::Read;
    Word target;                  // the file, the descriptor, or the here-doc's delimiter
    std::shared_ptr<Word> body;   // a here-doc's text, filled when its line has ended
};

enum class CommandKind {
    Simple,
    Subshell,  // ( list )
    Group,     // { list; }
    Compound,  // if, while, until, for, case, [[ ]] and function definitions
};

struct Command {
    CommandKind kind = CommandKind::Simple;
    std::vector<Word> assignments;  // NAME=value words before the program
    std::vector<Word> words;        // the program and its arguments; a compound's own words
    std::vector<Redirect> redirects;
    std::vector<Script> bodies;     // the lists inside a subshell, group or compound
};

struct Pipeline {
    std::vector<Command> stages;  // each stage's output feeds the next one's input
};

struct Script {
    std::vector<Pipeline> pipelines;  // in order, whatever separates them
};

struct ParsedScript {
    Script script;
    // False after a syntax error, an unterminated quote, substitution or
    // here-doc, or a limit reached; `script` then holds the pipelines read before.
    bool complete = true;
};

inline constexpr size_t kMaxScriptBytes = 100'000;
inline constexpr int kMaxNesting = 32;

ParsedScript parse_shell_words(std::string_view text);

}  // namespace velsor::ai::tools::shell
