/*
 * Turns shell text into a tree of pipelines, commands, words and redirections by recursive
 * descent; nothing is run or expanded. The grammar methods pull tokens through a one-token
 * lookahead, and the lexer calls back into the grammar for "$(", "<(" and ">(", so both share one
 * position in the text. Backtick text and expanding here-doc bodies have their escapes or lines
 * taken out first and go to a second parser with a deeper starting depth. Here-docs are queued
 * when their operator is read and filled at the next line feed. Malformed text throws Unparsable,
 * which the parse entry turns into complete = false.
 */
#include "ai/tools/shell_words.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace velsor::ai::tools::shell {
namespace {

// Thrown inside this unit only: the text is not a whole, well-formed command.
struct Unparsable {};

// Newline is kept apart from Semi because line feeds may be skipped after "&&", "||" and "|",
// where a ";" is an error.
enum class Tok { End, Word, Newline, Semi, DoubleSemi, Amp, AndIf, OrIf, Pipe, PipeBoth, LParen, RParen, Redirect };

// For a Word the word, quoted and assignment fields count; for a Redirect, op and strip_tabs do.
// The other kinds carry nothing but their kind, so op reads as Read there without meaning it.
struct Token {
    Tok kind = Tok::End;
    Word word;
    RedirectOp op = RedirectOp::Read;
    bool quoted = false;      // some part of the word was quoted or escaped
    bool assignment = false;  // NAME=value, NAME unquoted
    bool strip_tabs = false;  // <<-
};

// Reserved words count only when written bare. "if" in quotes or with a backslash in it has the
// same text but sets quoted, and is then an ordinary word, as in the shell.
bool is_plain(const Token& t, std::string_view text) {
    return t.kind == Tok::Word && !t.quoted && !t.word.expands && t.word.substitutions.empty() && t.word.text == text;
}

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The characters that end a word when unquoted. "{", "}", "!" and "#" are not among them, so "a}"
// and "a#b" each stay one word.
bool is_meta(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' ||
           c == ')';
}

// Keeps text and pattern in step: text is the word after quote removal, pattern the same with
// quoted glob characters escaped. For a'*'* the text is a** and the pattern is a\**, so only the
// last star can still match file names.
void append_quoted(Word& w, char c) {
    w.text += c;
    if (c == '*' || c == '?' || c == '[' || c == '\\') w.pattern += '\\';
    w.pattern += c;
}

// Also takes the raw source of expansions: "$HOME/x" stays "$HOME/x" in text, with expands set. A
// reader must look at expands before taking text as the final value.
void append_plain(Word& w, std::string_view s) {
    w.text += s;
    w.pattern += s;
}

// What ends a list: the words and operators that close the construct around it.
struct Stops {
    // Matched against bare words only, and only where a command could start or has just ended, so
    // "echo done" does not close a loop.
    std::initializer_list<std::string_view> words = {};
    bool rparen = false;
    bool double_semi = false;
};

// The body is shared with the Redirect already placed in the tree, which is how the text reaches a
// command that was finished before its here-doc lines were read.
struct PendingHereDoc {
    std::shared_ptr<Word> body;
    std::string delimiter;
    bool strip_tabs = false;
    bool expands = false;
};

// Holds a view of the text, so the string passed in must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, int depth) : m_text(text), m_depth(depth) {}

    // On failure the pipelines finished so far stay in the script: "ls; )" gives the "ls" pipeline
    // with complete false. A caller must therefore check complete before it takes the script as
    // the whole command.
    ParsedScript parse_all() {
        ParsedScript result;
        // The depth test matters for parsers made for backtick text, which start at the outer
        // depth plus one; a top-level parse starts at 0.
        if (m_text.size() > kMaxScriptBytes || m_depth > kMaxNesting) {
            result.complete = false;
            return result;
        }
        try {
            parse_list(result.script, {});
            if (peek().kind != Tok::End) throw Unparsable{};
        } catch (const Unparsable&) {
            result.complete = false;
        }
        return result;
    }

    // A here-doc's text with its expansions, as the shell reads it between double quotes.
    Word read_expanding_text() {
        Word w;
        read_double_quoted(w, '\0');
        return w;
    }

private:
    std::string_view m_text;
    // The next unread character. While m_peeked holds a token, this already stands behind that
    // token.
    size_t m_pos = 0;
    int m_depth;
    std::optional<Token> m_peeked;
    // Here-docs whose operator has been read on the current line, in order, waiting for the line
    // feed that starts their bodies.
    std::vector<PendingHereDoc> m_here_docs;

    // False past the end of the text, so lookahead needs no bounds check of its own.
    bool at(size_t offset, char c) const { return m_pos + offset < m_text.size() && m_text[m_pos + offset] == c; }

    template <typename F>
    void nested(F&& body) {
        // Bounds the recursion, so deeply nested input ends in Unparsable and not in a stack
        // overflow. A throw leaves m_depth raised, which does not matter because parse_all gives
        // up at that point.
        if (++m_depth > kMaxNesting) throw Unparsable{};
        body();
        --m_depth;
    }

    // ---- grammar

    void parse_list(Script& out, const Stops& stops) {
        // The result is flat: "a && b || c" gives three pipelines and does not record which
        // operator joined them. A reader has to assume that each of them may run.
        nested([&] {
            while (true) {
                skip_newlines();
                // Leaves only the lambda, so nested still lowers the depth.
                if (ends_list(stops)) return;
                out.pipelines.push_back(parse_pipeline());
                const Tok kind = peek().kind;
                if (kind == Tok::Semi || kind == Tok::Amp) {
                    next();
                } else if (kind == Tok::AndIf || kind == Tok::OrIf) {
                    next();
                    skip_newlines();
                    // Line feeds may follow "&&" and "||", but a command must come after them: "ls
                    // &&" at the end of the text does not parse.
                    if (ends_list(stops)) throw Unparsable{};
                } else if (kind != Tok::Newline && !ends_list(stops)) {
                    // Two commands need a separator between them, so "(a) b" ends here, and so
                    // does the stray parenthesis in "ls )". A Newline is let through and skipped
                    // at the top of the loop.
                    throw Unparsable{};
                }
            }
        });
    }

    bool ends_list(const Stops& stops) {
        const Token& t = peek();
        if (t.kind == Tok::End) return true;
        if (t.kind == Tok::RParen && stops.rparen) return true;
        if (t.kind == Tok::DoubleSemi && stops.double_semi) return true;
        return std::any_of(stops.words.begin(), stops.words.end(), [&](std::string_view w) { return is_plain(t, w); });
    }

    Pipeline parse_pipeline() {
        Pipeline p;
        // Negation changes only the exit status, so it is dropped and "! ls" gives the same stages
        // as "ls".
        if (is_plain(peek(), "!")) next();
        p.stages.push_back(parse_command());
        // "|&" is stored like "|"; the tree does not show that the error output goes into the pipe
        // too.
        while (peek().kind == Tok::Pipe || peek().kind == Tok::PipeBoth) {
            next();
            skip_newlines();
            p.stages.push_back(parse_command());
        }
        return p;
    }

    // Leaves the closing token unread. The caller must take it with expect or expect_word, and
    // that check is what rejects "(ls" when the text runs out.
    Script list_until(const Stops& stops) {
        Script s;
        parse_list(s, stops);
        return s;
    }

    Command parse_command() {
        // Refers into m_peeked, so it is valid only until the first next(); each branch finishes
        // its tests on it before consuming anything.
        const Token& t = peek();
        Command c;
        c.kind = CommandKind::Compound;
        if (t.kind == Tok::LParen) {
            next();
            c.kind = CommandKind::Subshell;
            c.bodies.push_back(list_until({.rparen = true}));
            expect(Tok::RParen);
        } else if (is_plain(t, "{")) {
            next();
            c.kind = CommandKind::Group;
            c.bodies.push_back(list_until({.words = {"}"}}));
            expect_word("}");
        } else if (is_plain(t, "if")) {
            next();
            parse_if(c);
        } else if (is_plain(t, "while") || is_plain(t, "until")) {
            next();
            // The condition is a list of commands that run as well, so it goes into bodies ahead
            // of the loop's own list.
            c.bodies.push_back(list_until({.words = {"do"}}));
            expect_word("do");
            c.bodies.push_back(list_until({.words = {"done"}}));
            expect_word("done");
        } else if (is_plain(t, "for") || is_plain(t, "select")) {
            next();
            parse_for(c);
        } else if (is_plain(t, "case")) {
            next();
            parse_case(c);
        } else if (is_plain(t, "function")) {
            next();
            c.words.push_back(expect(Tok::Word).word);
            if (peek().kind == Tok::LParen) {
                next();
                expect(Tok::RParen);
            }
            parse_function_body(c);
            // Returns before read_redirects because redirections after the body were already taken
            // by the body's own parse_command.
            return c;
        } else if (is_closing_word(t)) {
            // Without this check a stray "done" would reach parse_simple and pass as a program
            // name.
            throw Unparsable{};
        } else {
            return parse_simple();
        }
        read_redirects(c);
        return c;
    }

    static bool is_closing_word(const Token& t) {
        for (std::string_view w : {"then", "else", "elif", "fi", "do", "done", "esac", "}", "in"})
            if (is_plain(t, w)) return true;
        return false;
    }

    // Conditions and branches alternate in bodies: "if a; then b; elif c; then d; else e; fi"
    // gives a, b, c, d, e. An odd count means there was an else.
    void parse_if(Command& c) {
        c.bodies.push_back(list_until({.words = {"then"}}));
        expect_word("then");
        c.bodies.push_back(list_until({.words = {"elif", "else", "fi"}}));
        while (is_plain(peek(), "elif")) {
            next();
            c.bodies.push_back(list_until({.words = {"then"}}));
            expect_word("then");
            c.bodies.push_back(list_until({.words = {"elif", "else", "fi"}}));
        }
        if (is_plain(peek(), "else")) {
            next();
            c.bodies.push_back(list_until({.words = {"fi"}}));
        }
        expect_word("fi");
    }

    // The variable name comes first in words, then the items: "for f in a b; do" gives f, a, b.
    // Without "in" only the name is there.
    void parse_for(Command& c) {
        c.words.push_back(expect(Tok::Word).word);
        skip_newlines();
        if (is_plain(peek(), "in")) {
            next();
            while (peek().kind == Tok::Word) c.words.push_back(next().word);
            // The item list takes every word, even "do", so only a ";" or a line feed can end it.
            if (peek().kind != Tok::Semi && peek().kind != Tok::Newline) throw Unparsable{};
            next();
        } else if (peek().kind == Tok::Semi) {
            next();
        }
        skip_newlines();
        expect_word("do");
        c.bodies.push_back(list_until({.words = {"done"}}));
        expect_word("done");
    }

    // The subject and the patterns of all arms share words in source order, while bodies gets one
    // list per arm. Which patterns belong to which body is not kept.
    void parse_case(Command& c) {
        c.words.push_back(expect(Tok::Word).word);
        skip_newlines();
        expect_word("in");
        while (true) {
            skip_newlines();
            if (is_plain(peek(), "esac")) {
                next();
                return;
            }
            // The parenthesis before a pattern is optional.
            if (peek().kind == Tok::LParen) next();
            c.words.push_back(expect(Tok::Word).word);
            while (peek().kind == Tok::Pipe) {
                next();
                c.words.push_back(expect(Tok::Word).word);
            }
            expect(Tok::RParen);
            c.bodies.push_back(list_until({.words = {"esac"}, .double_semi = true}));
            // The last arm may leave out ";;" if "esac" follows; the end of the text in its place
            // is an error.
            if (peek().kind == Tok::DoubleSemi) next();
            else if (!is_plain(peek(), "esac")) throw Unparsable{};
        }
    }

    void parse_function_body(Command& c) {
        skip_newlines();
        Script body;
        // The body is read by parse_command directly and not through parse_list, so it needs its
        // own depth count: a chain like "f() f() f() ..." would otherwise recurse without limit.
        // The command is wrapped as a one-stage pipeline to give bodies a single shape.
        nested([&] { body.pipelines.push_back(Pipeline{{parse_command()}}); });
        c.bodies.push_back(std::move(body));
    }

    // Redirections may stand anywhere among the words, so ">out ls -l" still gives the words "ls"
    // and "-l".
    Command parse_simple() {
        Command c;
        while (true) {
            const Tok kind = peek().kind;
            if (kind == Tok::Redirect) {
                c.redirects.push_back(read_redirect(next()));
            } else if (kind == Tok::Word) {
                Token t = next();
                // NAME=value is an assignment only before the first word. "A=1 env B=2" gives one
                // assignment, A=1, and the words "env" and "B=2".
                if (c.words.empty() && t.assignment) {
                    c.assignments.push_back(std::move(t.word));
                    continue;
                }
                c.words.push_back(std::move(t.word));
                if (c.words.size() == 1 && c.assignments.empty() && c.redirects.empty() &&
                    peek().kind == Tok::LParen) {
                    next();  // NAME ( ) body: a function definition
                    expect(Tok::RParen);
                    c.kind = CommandKind::Compound;
                    parse_function_body(c);
                    return c;
                }
            } else {
                break;
            }
        }
        // Assignments or redirections alone make a valid command, but nothing at all does not.
        // This is what rejects "ls |" and a ";" where a command should start.
        if (c.words.empty() && c.assignments.empty() && c.redirects.empty()) throw Unparsable{};
        return c;
    }

    void read_redirects(Command& c) {
        while (peek().kind == Tok::Redirect) c.redirects.push_back(read_redirect(next()));
    }

    Redirect read_redirect(const Token& op) {
        Redirect r;
        r.op = op.op;
        Token target = expect(Tok::Word);
        r.target = std::move(target.word);
        if (r.op == RedirectOp::HereDoc) {
            r.body = std::make_shared<Word>();
            // Must be queued before the next token is peeked, because lexing the line feed is what
            // reads the bodies. Any quoting in the delimiter turns expansion off: <<'EOF' waits
            // for EOF and keeps "$x" as it stands.
            m_here_docs.push_back({r.body, r.target.text, op.strip_tabs, !target.quoted});
        }
        return r;
    }

    void skip_newlines() {
        while (peek().kind == Tok::Newline) next();
    }

    Token expect(Tok kind) {
        if (peek().kind != kind) throw Unparsable{};
        return next();
    }

    void expect_word(std::string_view word) {
        if (!is_plain(peek(), word)) throw Unparsable{};
        next();
    }

    // ---- tokens

    const Token& peek() {
        if (!m_peeked) m_peeked = lex();
        return *m_peeked;
    }

    // Does not read ahead, so m_pos stays right behind the token returned. Words that contain a
    // substitution rely on that.
    Token next() {
        peek();
        Token t = std::move(*m_peeked);
        m_peeked.reset();
        return t;
    }

    Token op(Tok kind, size_t length) {
        m_pos += length;
        return Token{.kind = kind};
    }

    Token redirect(RedirectOp o, size_t length, bool strip_tabs = false) {
        m_pos += length;
        return Token{.kind = Tok::Redirect, .op = o, .strip_tabs = strip_tabs};
    }

    Token lex() {
        while (true) {
            while (m_pos < m_text.size() && is_blank(m_text[m_pos])) ++m_pos;
            if (at(0, '\\') && at(1, '\n')) {
                m_pos += 2;
                continue;
            }
            // A comment starts only where a token would; inside a word read_word takes "#" as an
            // ordinary character. The line feed is left in place and becomes the Newline token.
            if (at(0, '#')) {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
                continue;
            }
            break;
        }
        if (m_pos >= m_text.size()) {
            read_here_doc_bodies();  // empty: the text ended on their line
            return Token{};
        }
        const char c = m_text[m_pos];
        switch (c) {
            case '\n':
                ++m_pos;
                // The bodies begin on the line after the operator, so they are consumed before the
                // Newline is handed on and the grammar never sees their lines as commands.
                read_here_doc_bodies();
                return Token{.kind = Tok::Newline};
            case ';':
                if (at(1, '&')) throw Unparsable{};  // bash's case fall-through, not read here
                return at(1, ';') ? op(Tok::DoubleSemi, 2) : op(Tok::Semi, 1);
            case '&':
                if (at(1, '&')) return op(Tok::AndIf, 2);
                if (at(1, '>')) return at(2, '>') ? redirect(RedirectOp::AppendBoth, 3) : redirect(RedirectOp::WriteBoth, 2);
                return op(Tok::Amp, 1);
            case '|':
                if (at(1, '|')) return op(Tok::OrIf, 2);
                return at(1, '&') ? op(Tok::PipeBoth, 2) : op(Tok::Pipe, 1);
            case '(': return op(Tok::LParen, 1);
            case ')': return op(Tok::RParen, 1);
            default: break;
        }
        // A digit is a descriptor only when it touches the operator: "2>f" is a redirection, while
        // in "echo 2 >f" the 2 is a word.
        size_t digits = 0;
        while (m_pos + digits < m_text.size() && is_digit(m_text[m_pos + digits])) ++digits;
        if (digits > 0 && (at(digits, '<') || at(digits, '>'))) {
            // dash takes one digit as a descriptor and longer numbers as a word
            // ("date 0101>&1" sets the clock there), bash takes any: not read here.
            if (digits > 1) throw Unparsable{};
            ++m_pos;  // which descriptor does not change the judgement
            return lex_redirect();
        }
        // Tested before the redirections, so "<(ls)" begins a word. With a space, "< (ls)" is a
        // redirection without a target and does not parse.
        if ((c == '<' || c == '>') && at(1, '(')) {
            Token t{.kind = Tok::Word};
            read_word(t);
            return t;
        }
        if (c == '<' || c == '>') return lex_redirect();
        Token t{.kind = Tok::Word};
        read_word(t);
        return t;
    }

    Token lex_redirect() {
        // Longer operators are tested before their prefixes; with "<<" first, the "-" of "<<-"
        // would become part of the delimiter.
        if (at(0, '<')) {
            if (at(1, '<')) {
                if (at(2, '<')) return redirect(RedirectOp::HereString, 3);
                if (at(2, '-')) return redirect(RedirectOp::HereDoc, 3, true);
                return redirect(RedirectOp::HereDoc, 2);
            }
            if (at(1, '>')) return redirect(RedirectOp::ReadWrite, 2);
            if (at(1, '&')) return redirect(RedirectOp::DupRead, 2);
            return redirect(RedirectOp::Read, 1);
        }
        if (at(1, '>')) return redirect(RedirectOp::Append, 2);
        if (at(1, '|')) return redirect(RedirectOp::Clobber, 2);
        if (at(1, '&')) return redirect(RedirectOp::DupWrite, 2);
        return redirect(RedirectOp::Write, 1);
    }

    void read_here_doc_bodies() {
        // Taken in queue order, so with "cat <<A <<B" the lines up to A belong to the first and
        // the following ones, up to B, to the second.
        auto pending = std::move(m_here_docs);
        m_here_docs.clear();
        for (auto& doc : pending) {
            // The end of the text ends a here-doc too, as the shell reads it.
            std::string raw;
            while (m_pos < m_text.size()) {
                size_t end = m_text.find('\n', m_pos);
                const bool last = end == std::string_view::npos;
                if (last) end = m_text.size();
                std::string_view line = m_text.substr(m_pos, end - m_pos);
                m_pos = last ? end : end + 1;
                // For a line of tabs alone find_first_not_of gives npos, and min cuts that to the
                // line's length, leaving an empty line.
                if (doc.strip_tabs) line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
                if (line == doc.delimiter) break;
                raw.append(line);
                raw += '\n';
            }
            if (doc.expands) {
                // An Unparsable thrown in the body is not caught here, so a broken substitution in
                // a here-doc makes the whole command incomplete.
                Parser body(raw, m_depth + 1);
                *doc.body = body.read_expanding_text();
            } else {
                append_plain(*doc.body, raw);
            }
        }
    }

    // ---- words

    void read_word(Token& t) {
        Word& w = t.word;
        bool brace = false;
        bool assignment_checked = false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            // Comes before the is_meta test, which would end the word at "<" or ">".
            if ((c == '<' || c == '>') && at(1, '(')) {
                const size_t start = m_pos;
                m_pos += 2;
                w.substitutions.push_back(substitution_until_rparen());
                w.expands = true;
                append_plain(w, m_text.substr(start, m_pos - start));
                continue;
            }
            if (is_meta(c)) break;
            if (c == '\\') {
                if (m_pos + 1 >= m_text.size()) {  // a backslash that ends the text stands for itself
                    append_quoted(w, '\\');
                    ++m_pos;
                    t.quoted = true;
                    continue;
                }
                const char escaped = m_text[m_pos + 1];
                m_pos += 2;
                // A backslash before a line feed joins the lines. It adds nothing and does not
                // count as quoting, so a reserved word split this way is still recognised.
                if (escaped == '\n') continue;
                append_quoted(w, escaped);
                t.quoted = true;
            } else if (c == '\'') {
                const size_t end = m_text.find('\'', m_pos + 1);
                if (end == std::string_view::npos) throw Unparsable{};
                // Nothing is special between single quotes, not even a backslash, so every
                // character goes in as quoted.
                for (char q : m_text.substr(m_pos + 1, end - m_pos - 1)) append_quoted(w, q);
                m_pos = end + 1;
                t.quoted = true;
            } else if (c == '"') {
                ++m_pos;
                read_double_quoted(w, '"');
                t.quoted = true;
            } else if (c == '$') {
                read_dollar(w, false);
            } else if (c == '`') {
                read_backtick(w, false);
            } else {
                if (c == '*' || c == '?' || c == '[') w.globs = true;
                // Judged after the loop, since only the finished word shows whether it is a lone
                // brace.
                if (c == '{' || c == '}') brace = true;
                // A tilde stands for a home folder at the start of a word and, in an assignment,
                // after "=" or ":" as in "P=~/a:~/b". In "a~b" it is plain text.
                const bool tilde_place =
                    w.text.empty() || (t.assignment && (w.text.back() == '=' || w.text.back() == ':'));
                if (c == '~' && tilde_place) w.expands = true;
                // Only the first unquoted "=" decides, and it is not yet appended, so w.text is
                // exactly the name. "A=b=c" qualifies; "1A=2", "$A=1" and a quoted name do not.
                if (c == '=' && !assignment_checked) {
                    assignment_checked = true;
                    t.assignment = !t.quoted && !w.expands && !w.text.empty() && is_name_start(w.text[0]) &&
                                   std::all_of(w.text.begin(), w.text.end(), is_name_char);
                }
                append_plain(w, std::string_view(&c, 1));
                ++m_pos;
            }
        }
        // bash expands {a,b} and {1..3}; a lone "{" or "}" is the group's reserved word.
        if (brace && !(w.text == "{" || w.text == "}")) w.expands = true;
    }

    // Inside "…" (quote '"') or a here-doc's text (quote '\0', up to the end).
    void read_double_quoted(Word& w, char quote) {
        while (true) {
            if (m_pos >= m_text.size()) {
                if (quote != '\0') throw Unparsable{};
                return;
            }
            const char c = m_text[m_pos];
            if (quote != '\0' && c == quote) {
                ++m_pos;
                return;
            }
            if (c == '\\' && m_pos + 1 < m_text.size()) {
                const char n = m_text[m_pos + 1];
                // Before any other character the backslash is kept, so "\n" in quotes is two
                // characters. A here-doc's text keeps it before a double quote too, because quotes
                // are ordinary there.
                if (n == '$' || n == '`' || n == '\\' || n == '\n' || (n == '"' && quote == '"')) {
                    m_pos += 2;
                    if (n != '\n') append_quoted(w, n);
                    continue;
                }
            }
            if (c == '$') {
                read_dollar(w, true);
            } else if (c == '`') {
                read_backtick(w, true);
            } else {
                append_quoted(w, c);
                ++m_pos;
            }
        }
    }

    void read_dollar(Word& w, bool in_quotes) {
        const size_t start = m_pos;
        if (at(1, '(')) {
            // "$((" is arithmetic; read as a substitution holding a subshell it
            // still shows every substitution nested in it.
            m_pos += 2;
            w.substitutions.push_back(substitution_until_rparen());
        } else if (at(1, '{')) {
            m_pos += 2;
            read_braced_parameter(w);
        } else if (m_pos + 1 < m_text.size() && is_name_start(m_text[m_pos + 1])) {
            m_pos += 2;
            while (m_pos < m_text.size() && is_name_char(m_text[m_pos])) ++m_pos;
        } else if (m_pos + 1 < m_text.size() && std::string_view("0123456789@*#?-$!").find(m_text[m_pos + 1]) != std::string_view::npos) {
            // These parameters are one character long: "$10" is "$1" followed by a plain 0.
            m_pos += 2;
        } else if ((!in_quotes && (at(1, '\'') || at(1, '"'))) || at(1, '[')) {
            ++m_pos;  // bash's $'…', $"…" and $[…]: what they give is not read here
        } else {
            // A "$" that starts no expansion stands for itself, as in "a$", and leaves expands
            // alone.
            append_plain(w, "$");
            ++m_pos;
            return;
        }
        w.expands = true;
        append_plain(w, m_text.substr(start, m_pos - start));
    }

    void read_braced_parameter(Word& w) {
        Word inner;  // only its substitutions matter
        int depth = 1;
        // Counts towards the nesting limit because "${" can hold another "${" without any list in
        // between.
        nested([&] { read_parameter_text(inner, depth); });
        for (auto& s : inner.substitutions) w.substitutions.push_back(std::move(s));
    }

    void read_parameter_text(Word& inner, int& depth) {
        while (depth > 0) {
            if (m_pos >= m_text.size()) throw Unparsable{};
            const char c = m_text[m_pos];
            if (c == '\\') {
                // May step past the end when the backslash is the last character; the ">=" test at
                // the top of the loop then throws.
                m_pos += 2;
            } else if (c == '\'') {
                const size_t end = m_text.find('\'', m_pos + 1);
                if (end == std::string_view::npos) throw Unparsable{};
                m_pos = end + 1;
            } else if (c == '"') {
                ++m_pos;
                read_double_quoted(inner, '"');
            } else if (c == '$') {
                read_dollar(inner, false);
            } else if (c == '`') {
                read_backtick(inner, false);
            } else {
                if (c == '{') ++depth;
                if (c == '}') --depth;
                ++m_pos;
            }
        }
    }

    // Backtick text loses one level of backslashes before it is parsed, which is how an inner pair
    // written with escaped backticks becomes a real substitution for the second parser.
    void read_backtick(Word& w, bool in_quotes) {
        const size_t start = m_pos++;
        std::string inner;
        while (true) {
            if (m_pos >= m_text.size()) throw Unparsable{};
            const char c = m_text[m_pos];
            if (c == '`') break;
            if (c == '\\' && m_pos + 1 < m_text.size()) {
                const char n = m_text[m_pos + 1];
                if (n == '$' || n == '`' || n == '\\' || (in_quotes && n == '"')) {
                    inner += n;
                    m_pos += 2;
                    continue;
                }
            }
            inner += c;
            ++m_pos;
        }
        ++m_pos;
        Parser sub(inner, m_depth + 1);
        ParsedScript parsed = sub.parse_all();
        // parse_all reports failure in its result and does not throw, so it has to be raised again
        // here; otherwise the outer command would count as complete with part of it unread.
        if (!parsed.complete) throw Unparsable{};
        w.substitutions.push_back(std::move(parsed.script));
        w.expands = true;
        append_plain(w, m_text.substr(start, m_pos - start));
    }

    // After "$(", "<(" or ">(": the list up to its closing parenthesis.
    Script substitution_until_rparen() {
        Script s = list_until({.rparen = true});
        // Consumes the ")" and leaves m_peeked empty with m_pos just behind it, so the outer word,
        // still being lexed, goes on from there: in "a$(b)c" the next character is c.
        expect(Tok::RParen);
        return s;
    }
};

}  // namespace

// Starts at depth 0. Malformed, oversized or too deeply nested text is reported through complete,
// not by an Unparsable reaching the caller.
ParsedScript parse_shell_words(std::string_view text) { return Parser(text, 0).parse_all(); }

}  // namespace velsor::ai::tools::shell
