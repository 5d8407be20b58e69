/*
 * Finds credentials in a text by their form and surroundings, and can put a marker in their place.
 * find_secret_signs runs one scanner per family of credential over the same text, and the scanners
 * append byte ranges to a shared Found, in no set order and at times overlapping. It then sorts
 * and merges the ranges, and withhold_secrets depends on that order when it copies the text around
 * them. Several scanners look for a fixed anchor, test what stands beside it, and drop a value
 * that is_placeholder takes for sample text. When NUL bytes had to be removed first, offsets are
 * mapped back to the caller's text before the merge.
 */
#include "util/secret_signs.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace velsor {
namespace {

constexpr size_t npos = std::string_view::npos;

// These tests compare plain ASCII ranges, so they do not depend on the locale, and a byte of a
// multi-byte UTF-8 character belongs to none of the classes.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
// Accepts '=' at any place, not just as closing padding; the URL alphabet's '-' and '_' are not
// included.
bool is_base64(char c) { return is_alnum(c) || c == '+' || c == '/' || c == '='; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded, so `word` must be given in lower case or it will not match.
bool contains_folded(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

bool equals_folded(std::string_view text, std::string_view word) {
    // With equal lengths, offset 0 is the one place left to try, so containment here means
    // equality.
    return text.size() == word.size() && contains_folded(text, word);
}

// What a document, a sample or a template writes where the real value would go.
bool is_placeholder(std::string_view value) {
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    // Reached by a value of nothing but quotes too, so an empty setting is not reported.
    if (value.empty()) return true;
    // Masks and rulers, such as "****" or "xxx-xxx".
    if (std::ranges::all_of(value, [](char c) { return std::string_view("*xX.-_#?").find(c) != npos; })) return true;
    // The first character of a template slot or a variable reference: ${NAME}, {{name}}, [name],
    // %s.
    if (std::string_view("<{[$%").find(value.front()) != npos) return true;
    // A value cut short for display, with three dots or the UTF-8 ellipsis.
    if (value.ends_with("...") || value.ends_with("\xE2\x80\xA6")) return true;
    // These words count anywhere in the value, so "your-api-key" is a placeholder.
    for (std::string_view word : {"example", "changeme", "change_me", "change-me", "placeholder", "your", "redacted",
                                  "dummy", "xxxx", "sample", "replace"})
        if (contains_folded(value, word)) return true;
    // These are short enough to occur inside a real password, so they must be the whole value:
    // "Pass" is a placeholder, "pass1234" is not.
    for (std::string_view word : {"password", "passwd", "pass", "pwd", "secret", "token", "test", "none", "null",
                                  "foo", "bar", "baz", "user", "username"})
        if (equals_folded(value, word)) return true;
    // A variable's name: PASSWORD, API_TOKEN.
    return value.size() >= 3 &&
           std::ranges::all_of(value, [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; }) &&
           !std::ranges::all_of(value, is_digit);
}

// Random enough to be issued rather than typed: letters and digits mixed, many different ones.
bool looks_random(std::string_view body) {
    // Judges the body in one pass. An identifier without digits fails, and so does a repeated
    // pattern: "abc123abc123" has just 6 distinct characters of the 10 needed.
    bool letter = false, digit = false;
    std::array<bool, 256> seen{};
    size_t distinct = 0;
    for (char c : body) {
        letter = letter || is_alpha(c);
        digit = digit || is_digit(c);
        // Without the cast, a byte above 127 could become a negative index where char is signed.
        auto& mark = seen[static_cast<unsigned char>(c)];
        if (!mark) ++distinct;
        mark = true;
    }
    // is_placeholder takes capitals and digits alone for a variable's name, so "A1B2C3D4E5F6" is
    // refused here in spite of its 12 distinct characters.
    return letter && digit && distinct >= 10 && !is_placeholder(body);
}

// Collects the scanners' results. Ranges are half open, [begin, end), and may overlap until
// find_secret_signs merges them.
struct Found {
    std::vector<SecretSign> signs;
    void add(SecretKind kind, size_t begin, size_t end, std::string_view form = {}) {
        // Dropping empty ranges is a rule others build on: find_secret_signs reads the byte at end
        // - 1 when it maps offsets back.
        if (end > begin) signs.push_back({kind, begin, end, form});
    }
};

// ---- private keys --------------------------------------------------------------

bool private_label(std::string_view label) {
    // Compares the label's end, so "RSA PRIVATE KEY" and "PGP PRIVATE KEY BLOCK" pass while
    // "PUBLIC KEY" does not.
    return label.ends_with("PRIVATE KEY") || label.ends_with("PRIVATE KEY BLOCK");
}

// The next break of a key's lines: a line feed, or the "\n" escape of a key
// kept in a JSON or a program's string. `length` gets the break's bytes.
size_t next_break(std::string_view text, size_t from, size_t& length) {
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\n') {
            length = 1;
            return i;
        }
        if (text[i] == '\\') {
            // A string escaped more than once has several backslashes before its letter. The whole
            // row belongs to the break: two backslashes and an 'n' give a length of 3.
            size_t k = i;
            while (k < text.size() && text[k] == '\\') ++k;
            // An escaped carriage return and line feed count as two breaks with an empty line
            // between them, which body_after passes over as blank.
            if (k < text.size() && (text[k] == 'n' || text[k] == 'r')) {
                length = k + 1 - i;
                return i;
            }
        }
    }
    // A length of 0 tells segments that no break was left.
    length = 0;
    return npos;
}

// Where a line's base64 run starts and ends, past any prefix a reader puts
// before it (a patch's "+", grep's "file:3: ", a line number) and the quotes
// and commas after it. Empty when the line holds no run of 16 or more.
std::pair<size_t, size_t> base64_run(std::string_view line) {
    // Trims from the right first. This also removes the '\r' of a CRLF line, which next_break
    // leaves on the line.
    size_t end = line.size();
    while (end > 0 && (is_blank(line[end - 1]) || line[end - 1] == '"' || line[end - 1] == '\'' ||
                       line[end - 1] == ',' || line[end - 1] == '\\'))
        --end;
    // Walking back from the end drops a prefix without having to know its form: in "key.pem:3:
    // MIIE..." the space before the run stops the walk. The offsets returned count from the line's
    // start, not the text's.
    size_t begin = end;
    while (begin > 0 && is_base64(line[begin - 1])) --begin;
    // Ordinary words are base64 characters too, so a short run proves nothing. A key's short last
    // line also falls below 16, and both callers treat it separately.
    if (end - begin < 16) return {0, 0};
    return {begin, end};
}

bool is_key_header_line(std::string_view line) {
    // Searched for anywhere in the line, as a reader's prefix may stand before the name.
    for (std::string_view name : {"Proc-Type:", "DEK-Info:", "Comment:", "Version:", "Hash:"})
        if (line.find(name) != npos) return true;
    return false;
}

// True for an empty line as well, since all_of holds for an empty range.
bool is_blank_line(std::string_view line) { return std::ranges::all_of(line, is_blank); }

// A line as offsets into the whole text, so that ranges found in it can be reported without
// conversion.
struct Segment {
    size_t begin, end;  // the line without its break
};

// The lines from `from` up to `limit` bytes further.
std::vector<Segment> segments(std::string_view text, size_t from, size_t limit) {
    std::vector<Segment> out;
    const size_t stop = std::min(text.size(), from + limit);
    size_t at = from;
    while (at < stop) {
        size_t length = 0;
        size_t brk = next_break(text, at, length);
        // The last line is cut at the limit when its break lies beyond it or does not exist.
        if (brk == npos || brk > stop) brk = stop;
        out.push_back({at, brk});
        // No break was found, so this was the text's last line. A text that ends in a break leaves
        // the loop by its condition instead and gets no extra empty line.
        if (length == 0) break;
        at = brk + length;
    }
    return out;
}

// How far, in bytes, a body is followed from its header or END line. This bounds the work when the
// other end is missing.
constexpr size_t kKeyReach = 64 * 1024;
// Counts base64 characters in runs of 16 or more, not lines. A header quoted in prose with little
// or nothing below it stays under this and is not reported.
constexpr size_t kKeyBodyMinimum = 64;

// A key's body from the line after its header: lines of base64 (key headers
// and blank lines between them) up to the END line or the first other line.
// Marked when it holds enough to be key material, header kept.
void body_after(std::string_view text, size_t from, Found& found, std::vector<std::pair<size_t, size_t>>& covered,
                SecretKind kind) {
    // `from` is the place right after the header's dashes, so the first segment is the rest of the
    // header line, usually empty and passed over as blank.
    const auto lines = segments(text, from, kKeyReach);
    size_t chars = 0, first = npos, last = npos;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        // Tested before the base64 check because the END line closes the body whatever else it
        // holds.
        const size_t end_marker = line.find("-----END ");
        if (end_marker != npos) {
            if (chars >= kKeyBodyMinimum) {
                // The range runs up to the marker itself, so a short last line, which was never
                // counted in `chars`, is still included.
                found.add(kind, first, lines[i].begin + end_marker);
                // Ends exactly at the marker's offset, which private_keys compares with to see
                // that this END line has been dealt with.
                covered.emplace_back(first, lines[i].begin + end_marker);
            }
            // Returns even when the body was too small, so the check below the loop is for bodies
            // without an END line.
            return;
        }
        const auto [run_begin, run_end] = base64_run(line);
        // A body's last line may hold only a few characters, too few for base64_run. It is
        // accepted because the END line comes next; otherwise the loop would break one line before
        // the marker.
        const bool before_end = i + 1 < lines.size() &&
                                text.substr(lines[i + 1].begin, lines[i + 1].end - lines[i + 1].begin).find("-----END ") != npos;
        if (run_end > run_begin) {
            chars += run_end - run_begin;
            if (first == npos) first = lines[i].begin + run_begin;
            last = lines[i].begin + run_end;
        } else if (before_end && chars > 0) {
            last = lines[i].end;  // the body's last, short line
        } else if (!is_key_header_line(line) && !is_blank_line(line)) {
            // The first line that is neither base64, key header nor blank ends the body; what was
            // gathered so far is judged below.
            break;
        }
    }
    // Reached when no END line came within reach, as with a key file cut off in the middle.
    if (chars >= kKeyBodyMinimum) {
        found.add(kind, first, last);
        covered.emplace_back(first, last);
    }
}

// The line that ends just before `end` (a line feed or a "\\n" escape before
// it, or the text's start): where it begins.
size_t line_begin_before(std::string_view text, size_t end, size_t floor) {
    // `end` must already lie before the line's own break: the byte at end - 1 is tested first, and
    // a break there would make the line empty.
    for (size_t i = end; i > floor; --i) {
        if (text[i - 1] == '\n') return i;
        if ((text[i - 1] == 'n' || text[i - 1] == 'r') && i >= 2 && text[i - 2] == '\\') return i;
    }
    return floor;
}

// A key's body before its END line when its header is not in the text (the
// tail of a key file): lines of base64 upwards, the short last one included.
void body_before(std::string_view text, size_t end_line, Found& found) {
    // Guards the subtraction, which would wrap around for an END line near the text's start.
    const size_t floor = end_line > kKeyReach ? end_line - kKeyReach : 0;
    size_t chars = 0, first = npos, last = npos;
    bool nearest = true;  // the line right above the END line
    for (size_t end = end_line; end > floor;) {
        // Step over the break that ends this line.
        size_t line_end = end;
        // Removes a real line feed, or the two characters of an escape; the loop after it takes
        // the further backslashes of a string escaped more than once.
        if (text[line_end - 1] == '\n') --line_end;
        else if (line_end >= 2 && text[line_end - 2] == '\\') line_end -= 2;
        while (line_end > floor && text[line_end - 1] == '\\') --line_end;
        const size_t begin = line_begin_before(text, line_end, floor);
        const std::string_view line = text.substr(begin, line_end - begin);
        const auto [run_begin, run_end] = base64_run(line);
        if (run_end > run_begin) {
            chars += run_end - run_begin;
            // The walk goes upwards, so `first` moves with each run, while `last` is set once, by
            // the run nearest to the END line.
            first = begin + run_begin;
            if (last == npos) last = begin + run_end;
        } else if (nearest && !is_blank_line(line)) {
            // Any text is accepted here, as the line is too short to be recognised. It adds
            // nothing to `chars`, so the lines above it must still reach the minimum by
            // themselves.
            first = begin;
            last = line_end;  // the body's last, short line
        } else if (!is_key_header_line(line) && !is_blank_line(line)) {
            break;
        }
        nearest = false;
        // Each turn has to move `end` upwards, or the loop would not finish.
        if (begin == end) break;
        // `begin` stands right after the previous line's break, which the next turn steps over
        // first.
        end = begin;
    }
    if (chars >= kKeyBodyMinimum) found.add(SecretKind::PrivateKey, first, last);
}

// Works in three passes over the text. The first two start at a header and go down, noting each
// body in `covered`; the last starts at END lines and goes up, for keys whose header is absent. It
// must come last, because it needs `covered` to leave out keys already found.
void private_keys(std::string_view text, Found& found) {
    std::vector<std::pair<size_t, size_t>> covered;
    for (size_t at = text.find("-----BEGIN "); at != npos; at = text.find("-----BEGIN ", at + 1)) {
        // 11 is the length of "-----BEGIN ", its closing space included.
        const size_t label_at = at + 11;
        const size_t close = text.find("-----", label_at);
        // The limit on the label's length keeps dashes far away in the text from being taken for
        // the header's end.
        if (close == npos || close - label_at > 64) continue;
        const std::string_view label = text.substr(label_at, close - label_at);
        if (label.find('\n') != npos || !private_label(label)) continue;
        // Skips the five closing dashes.
        body_after(text, close + 5, found, covered, SecretKind::PrivateKey);
    }
    for (size_t at = text.find("Private-Lines:"); at != npos; at = text.find("Private-Lines:", at + 1)) {
        size_t length = 0;
        // The key starts on the line after this field. When the field stands on the text's last
        // line there is no body to follow.
        const size_t brk = next_break(text, at, length);
        if (brk != npos) body_after(text, brk + length, found, covered, SecretKind::PrivateKey);
    }
    for (size_t at = text.find("-----END "); at != npos; at = text.find("-----END ", at + 1)) {
        // 9 is the length of "-----END ".
        const size_t label_at = at + 9;
        const size_t close = text.find("-----", label_at);
        if (close == npos || close - label_at > 64) continue;
        const std::string_view label = text.substr(label_at, close - label_at);
        if (label.find('\n') != npos || !private_label(label)) continue;
        // Handled already when a body ended at this marker, or when the marker lies inside a
        // covered range or at most 256 bytes past it. The margin serves bodies that stopped at an
        // unrecognised line shortly before the END line.
        const bool seen = std::ranges::any_of(covered, [&](const auto& span) { return span.second == at || (span.first <= at && at <= span.second + 256); });
        if (seen) continue;
        // The END line's own start, before what a reader put in front of it.
        const size_t near = at > 256 ? at - 256 : 0;
        // Looks back at most 256 bytes for the break before the END line; without one, the line is
        // taken to start at `near`.
        const std::string_view before = text.substr(near, at - near);
        size_t line_start = near;
        if (const size_t feed = before.rfind('\n'); feed != npos) line_start = near + feed + 1;
        // Both kinds of break can occur in the same stretch, and the later one is where the line
        // really starts.
        if (const size_t escape = before.rfind("\\n"); escape != npos && near + escape + 2 > line_start)
            line_start = near + escape + 2;
        body_before(text, line_start, found);
    }
}

// The bytes a run of base64 stands for (whole groups of four only); empty when it is not base64.
std::string decoded_base64(std::string_view run) {
    // Leftover characters are dropped because EVP_DecodeBlock takes only whole groups: a run of 98
    // is decoded as 96.
    run = run.substr(0, run.size() / 4 * 4);
    if (run.empty()) return {};
    std::string out(run.size() / 4 * 3, '\0');
    // Its return value counts a padded group as three full bytes, so the result of a padded run
    // ends in one or two NUL bytes. It is negative for input that is not base64.
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(run.data()), static_cast<int>(run.size()));
    if (n < 0) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

// A whole key file encoded once more as base64, as a kubeconfig's
// client-key-data or a cluster secret's tls.key holds it: "LS0tLS1CRUdJTi" is "-----BEGIN".
void encoded_keys(std::string_view text, Found& found) {
    constexpr std::string_view kEncodedBegin = "LS0tLS1CRUdJTi";
    for (size_t at = text.find(kEncodedBegin); at != npos; at = text.find(kEncodedBegin, at + 1)) {
        // Inside a longer run the groups of four might start elsewhere, so only a match at a run's
        // start is decoded.
        if (at > 0 && is_base64(text[at - 1])) continue;
        size_t end = at;
        while (end < text.size() && is_base64(text[end])) ++end;
        // Encoding twice makes the text longer, hence a minimum of 128 characters here.
        if (end - at < 2 * kKeyBodyMinimum) continue;
        // 96 characters decode to 72 bytes, enough for the header line: "-----BEGIN RSA PRIVATE
        // KEY-----" takes 31. If decoding fails, `head` is empty and the search below finds
        // nothing.
        const std::string head = decoded_base64(text.substr(at, 96));
        const size_t close = head.find("-----", 11);
        if (close == std::string::npos || !private_label(std::string_view(head).substr(11, close - 11))) continue;
        found.add(SecretKind::PrivateKey, at, end);
    }
}

// ---- JSON fields ---------------------------------------------------------------

// The string value of the field whose quoted name starts at `name_at`: the bytes
// between its quotes.
std::optional<std::pair<size_t, size_t>> field_value(std::string_view text, size_t name_end) {
    size_t at = name_end;
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    ++at;
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    // The value's range excludes the quotes but keeps escapes as written, since callers need
    // offsets into the text and not the decoded string.
    const size_t begin = ++at;
    while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
    // The closing quote is missing. An escape at the very end can carry `at` past the text, which
    // this test covers too.
    if (at >= text.size()) return std::nullopt;
    return std::pair{begin, at};
}

// Starts from the account type's value and looks for the key field on either side, as the order of
// fields in a JSON object is not fixed.
void service_accounts(std::string_view text, Found& found) {
    constexpr std::string_view kType = "\"service_account\"";
    for (size_t at = text.find(kType); at != npos; at = text.find(kType, at + 1)) {
        const size_t from = at > 16384 ? at - 16384 : 0;
        // Covers 16384 bytes before the match and as many from it on; near the text's start, the
        // part not used before is added after.
        const std::string_view window = text.substr(from, 32768);
        const size_t key = window.find("\"private_key\"");
        if (key == npos) continue;
        // 13 is the length of the quoted name. Its closing quote keeps the search from stopping at
        // "private_key_id".
        const auto value = field_value(text, from + key + 13);
        if (!value) continue;
        size_t chars = 0;
        // Counts single characters instead of a run, because the line breaks in the value are
        // escapes that interrupt the base64.
        for (size_t i = value->first; i < value->second; ++i) chars += is_base64(text[i]);
        if (chars < kKeyBodyMinimum || is_placeholder(text.substr(value->first, value->second - value->first))) continue;
        // Takes in the header inside the value and so begins before the range private_keys may
        // report for the same key. After the merge the earlier range's kind remains.
        found.add(SecretKind::ServiceAccountKey, value->first, value->second);
        // The key's id is reported only along with a key that passed the tests above.
        if (const size_t id = window.find("\"private_key_id\""); id != npos) {
            if (const auto id_value = field_value(text, from + id + 16))
                found.add(SecretKind::ServiceAccountKey, id_value->first, id_value->second);
        }
    }
}

// A container registry's login as its clients keep it: "auth": base64 of "user:password".
void registry_logins(std::string_view text, Found& found) {
    constexpr std::string_view kField = "\"auth\"";
    for (size_t at = text.find(kField); at != npos; at = text.find(kField, at + 1)) {
        const auto value = field_value(text, at + kField.size());
        // Eight characters of base64 stand for at most six bytes, so anything shorter is passed
        // over.
        if (!value || value->second - value->first < 8) continue;
        const std::string login = decoded_base64(text.substr(value->first, value->second - value->first));
        const size_t colon = login.find(':');
        // Needs a user before the first colon and a real password after it: a decoded "user:pass"
        // is skipped because "pass" is a placeholder.
        if (colon == std::string::npos || colon == 0 || is_placeholder(std::string_view(login).substr(colon + 1))) continue;
        found.add(SecretKind::RegistryLogin, value->first, value->second);
    }
}

// ---- cloud access keys ---------------------------------------------------------

bool boundary_before(std::string_view text, size_t at) { return at == 0 || !(is_alnum(text[at - 1]) || text[at - 1] == '_'); }

// An access key's secret: 40 characters of base64 standing alone, both cases of letters.
std::optional<std::pair<size_t, size_t>> secret_key_at(std::string_view text, size_t at) {
    auto secret_char = [](char c) { return is_alnum(c) || c == '/' || c == '+'; };
    if (at > 0 && (secret_char(text[at - 1]) || text[at - 1] == '=')) return std::nullopt;
    size_t end = at;
    while (end < text.size() && secret_char(text[end])) ++end;
    // The run must be exactly 40 long; a following '=' shows it to be the padded end of some other
    // base64 value.
    if (end - at != 40 || (end < text.size() && text[end] == '=')) return std::nullopt;
    const std::string_view value = text.substr(at, 40);
    const bool upper = std::ranges::any_of(value, [](char c) { return c >= 'A' && c <= 'Z'; });
    const bool lower_case = std::ranges::any_of(value, [](char c) { return c >= 'a' && c <= 'z'; });
    // Asking for both cases leaves out a 40-digit hex digest, which is normally written in one
    // case.
    if (!upper || !lower_case || contains_folded(value, "example")) return std::nullopt;
    return std::pair{at, end};
}

// Gathers labelled secrets first, then key ids, and then pairs them by distance. An id counts only
// with a secret near it, while a labelled secret is reported even without an id.
void cloud_access_keys(std::string_view text, Found& found) {
    // Labelled secrets: aws_secret_access_key = …, "SecretAccessKey": "…".
    std::vector<std::pair<size_t, size_t>> secrets;
    for (size_t at = 0; at < text.size(); ++at) {
        if (lower(text[at]) != 's') continue;
        std::string_view rest = text.substr(at, 24);
        size_t k = 0;
        // Dropping separators and case gives the spellings one form: secret_access_key,
        // secret-access-key and SecretAccessKey all become "secretaccesskey".
        std::string folded;
        while (k < rest.size() && (is_alpha(rest[k]) || rest[k] == '_' || rest[k] == '-')) {
            if (rest[k] != '_' && rest[k] != '-') folded += lower(rest[k]);
            ++k;
        }
        if (folded != "secretaccesskey" && folded != "secretkey") continue;
        // "secretkey" alone is too common a name, so "aws" must occur in the four bytes before it,
        // as in aws_secret_key.
        if (folded == "secretkey" && !(at >= 4 && contains_folded(text.substr(at - 4, 4), "aws"))) continue;
        size_t v = at + k;
        while (v < text.size() && (is_blank(text[v]) || text[v] == '"' || text[v] == '\'')) ++v;
        // The quotes and blanks skipped above belong to the label's side, such as the closing
        // quote of a JSON name.
        if (v >= text.size() || (text[v] != '=' && text[v] != ':')) continue;
        ++v;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\t' || text[v] == '"' || text[v] == '\'')) ++v;
        if (auto secret = secret_key_at(text, v)) secrets.push_back(*secret);
    }
    std::vector<std::pair<size_t, size_t>> ids;
    for (std::string_view prefix : {"AKIA", "ASIA"}) {
        for (size_t at = text.find(prefix); at != npos; at = text.find(prefix, at + 1)) {
            // An id is 20 characters with its prefix, and must not be a piece of a longer word on
            // either side.
            if (!boundary_before(text, at) || at + 20 > text.size()) continue;
            const std::string_view id = text.substr(at, 20);
            if (!std::ranges::all_of(id, [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c); })) continue;
            if (at + 20 < text.size() && is_alnum(text[at + 20])) continue;
            if (id.find("EXAMPLE") != npos) continue;
            ids.emplace_back(at, at + 20);
        }
    }
    constexpr size_t kNear = 512;
    for (const auto& [begin, end] : ids) {
        // Compares by adding the distance to both sides, since subtracting could wrap around at
        // the text's start. For an id at 100 to 120, a secret may start anywhere from 0 to 632.
        bool paired = std::ranges::any_of(secrets, [&](const auto& s) {
            return s.first + kNear >= begin && s.first <= end + kNear;
        });
        // An id beside a bare secret: a CSV of keys, a table, an export line.
        const size_t from = begin > kNear ? begin - kNear : 0;
        for (size_t at = from; !paired && at < std::min(text.size(), end + kNear);) {
            size_t run_end = at;
            while (run_end < text.size() && (is_alnum(text[run_end]) || text[run_end] == '/' || text[run_end] == '+')) ++run_end;
            if (run_end == at) {
                ++at;
                continue;
            }
            // Tried at the start of each run only. If the window opens in the middle of a run,
            // secret_key_at refuses it because of the character before.
            if (auto secret = secret_key_at(text, at)) {
                secrets.push_back(*secret);
                paired = true;
            }
            at = run_end;
        }
        // An id without a secret nearby is not reported.
        if (paired) found.add(SecretKind::CloudAccessKey, begin, end);
    }
    for (const auto& [begin, end] : secrets) found.add(SecretKind::CloudAccessKey, begin, end);
}

// ---- tokens of fixed forms -----------------------------------------------------

struct TokenForm {
    std::string_view prefix;
    std::string_view extra;  // characters besides letters and digits
    size_t shortest;         // of what follows the prefix
    // Becomes the sign's `form`, which describe_secret prints.
    std::string_view issuer;
};

// The views refer to string literals, so they outlive the text being scanned.
constexpr TokenForm kTokenForms[] = {
    {"ghp_", "", 36, "GitHub"},         {"gho_", "", 36, "GitHub"},      {"ghu_", "", 36, "GitHub"},
    {"ghs_", "", 36, "GitHub"},         {"ghr_", "", 36, "GitHub"},      {"github_pat_", "_", 60, "GitHub"},
    {"glpat-", "_-", 20, "GitLab"},     {"xoxb-", "-", 20, "Slack"},     {"xoxp-", "-", 20, "Slack"},
    {"xoxa-", "-", 20, "Slack"},        {"xoxo-", "-", 20, "Slack"},     {"xoxs-", "-", 20, "Slack"},
    {"xoxr-", "-", 20, "Slack"},        {"sk_live_", "", 16, "a payment service's live key"},
    {"rk_live_", "", 16, "a payment service's live key"},
    {"hvs.", "_-", 24, "Vault"},        {"hvb.", "_-", 24, "Vault"},     {"hvr.", "_-", 24, "Vault"},
    {"npm_", "", 36, "npm"},            {"pypi-AgE", "_-", 50, "PyPI"},
};

// Returns `from` itself when no character fits, which makes the body empty.
size_t token_end(std::string_view text, size_t from, std::string_view extra) {
    size_t end = from;
    while (end < text.size() && (is_alnum(text[end]) || extra.find(text[end]) != npos)) ++end;
    return end;
}

void fixed_tokens(std::string_view text, Found& found) {
    for (const TokenForm& form : kTokenForms) {
        for (size_t at = text.find(form.prefix); at != npos; at = text.find(form.prefix, at + 1)) {
            // A dot before the prefix points to a dotted name, where a form such as "hvs." could
            // be an ordinary part.
            if (!boundary_before(text, at) || (at > 0 && text[at - 1] == '.')) continue;
            const size_t body = at + form.prefix.size();
            const size_t end = token_end(text, body, form.extra);
            // The prefix is kept out of the test so that its own letters do not help: "ghp_"
            // followed by 36 times 'a' is refused.
            if (end - body < form.shortest || !looks_random(text.substr(body, end - body))) continue;
            found.add(SecretKind::AccessToken, at, end, form.issuer);
        }
    }
}

// ---- addresses, headers, netrc -------------------------------------------------

bool ends_authority(char c) { return is_blank(c) || std::string_view("/?#\"'<>`\\|").find(c) != npos || c == '\0'; }

// Starts at the separator after a scheme and reads both ways: back over the scheme to confirm it,
// forward over the authority for a user part.
void address_passwords(std::string_view text, Found& found) {
    for (size_t at = text.find("://"); at != npos; at = text.find("://", at + 1)) {
        size_t scheme = at;
        while (scheme > 0 && (is_alnum(text[scheme - 1]) || text[scheme - 1] == '+' || text[scheme - 1] == '.' ||
                              text[scheme - 1] == '-'))
            --scheme;
        // At least two characters, the first a letter, so a bare separator is not taken for an
        // address.
        if (at - scheme < 2 || !is_alpha(text[scheme])) continue;
        const size_t from = at + 3;
        size_t end = from;
        while (end < text.size() && !ends_authority(text[end])) ++end;
        const std::string_view authority = text.substr(from, end - from);
        // The last '@' and the first ':' are the dividers, so a password may hold both characters:
        // "app:p@ss:1@db" gives "p@ss:1".
        const size_t at_sign = authority.rfind('@');
        if (at_sign == npos) continue;
        const std::string_view user_part = authority.substr(0, at_sign);
        const size_t colon = user_part.find(':');
        if (colon != npos) {
            const std::string_view password = user_part.substr(colon + 1);
            // Only the password is marked; scheme, user and host stay readable.
            if (!is_placeholder(password)) found.add(SecretKind::AddressPassword, from + colon + 1, from + at_sign);
        } else if (user_part.size() >= 20 && looks_random(user_part) &&
                   std::ranges::all_of(user_part, [](char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; })) {
            // Without a colon, the user's place may hold a token. The length and randomness tests
            // keep an ordinary user name such as "git" out.
            found.add(SecretKind::AddressPassword, from, from + at_sign);
        }
    }
}

// Finds the header's name, steps over quotes and the colon, splits a scheme word from the
// credential, and marks the credential alone.
void authorization_headers(std::string_view text, Found& found) {
    // Each spelling's next place, looked for again only once passed.
    size_t small = text.find("uthorization"), large = text.find("UTHORIZATION");
    for (size_t at = 0; at < text.size(); ++at) {
        if (small != npos && small < at) small = text.find("uthorization", at);
        if (large != npos && large < at) large = text.find("UTHORIZATION", at);
        // npos is the largest size_t, so the minimum picks the spelling that still has a match,
        // and npos results only when neither has.
        at = std::min(small, large);
        if (at == npos) break;
        if (at == 0 || lower(text[at - 1]) != 'a') continue;
        // 12 is the length of the name without its first letter.
        size_t v = at + 12;
        while (v < text.size() && (text[v] == '"' || text[v] == '\'')) ++v;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
        if (v >= text.size() || text[v] != ':') continue;
        ++v;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\t' || text[v] == '"' || text[v] == '\'' || text[v] == '`')) ++v;
        auto credential_char = [](char c) {
            return is_alnum(c) || std::string_view("._~+/=-").find(c) != npos;
        };
        size_t word_end = v;
        while (word_end < text.size() && (is_alnum(text[word_end]) || text[word_end] == '-')) ++word_end;
        const std::string_view scheme = text.substr(v, word_end - v);
        size_t cred = v;
        // A word followed by a space is a scheme, such as Bearer or Basic, and the credential
        // comes after it. Otherwise the value is read from `v` as a whole.
        if (word_end < text.size() && text[word_end] == ' ' && !scheme.empty()) {
            // Digest is followed by a list of parameters, not by one credential.
            if (equals_folded(scheme, "digest")) continue;
            cred = word_end + 1;
            while (cred < text.size() && text[cred] == ' ') ++cred;
        }
        size_t cred_end = cred;
        while (cred_end < text.size() && credential_char(text[cred_end])) ++cred_end;
        const std::string_view value = text.substr(cred, cred_end - cred);
        // The value runs on into a variable or a template, so the part read is only its fixed
        // beginning.
        const bool followed_by_code = cred_end < text.size() && std::string_view("${<%").find(text[cred_end]) != npos;
        if (value.size() < 8 || followed_by_code || is_placeholder(value) || value.ends_with("...")) continue;
        // Without a scheme the word itself must look issued.
        if (cred == v && !looks_random(value)) continue;
        found.add(SecretKind::AuthorizationHeader, cred, cred_end);
    }
}

// Returns an empty range once the text has run out, and callers use that as the end. Line breaks
// count as blanks, so an entry may spread over lines.
std::pair<size_t, size_t> next_word(std::string_view text, size_t from) {
    while (from < text.size() && is_blank(text[from])) ++from;
    size_t end = from;
    while (end < text.size() && !is_blank(text[end])) ++end;
    return {from, end};
}

void netrc_entries(std::string_view text, Found& found) {
    for (size_t at = text.find("machine"); at != npos; at = text.find("machine", at + 1)) {
        // "machine" has to be a word of its own, with a blank right after it.
        if ((at > 0 && (is_alnum(text[at - 1]) || text[at - 1] == '_')) || at + 7 >= text.size() || !is_blank(text[at + 7])) continue;
        auto [host_begin, host_end] = next_word(text, at + 7);
        if (host_end == host_begin) continue;
        size_t from = host_end;
        // The limit keeps the word "machine" in ordinary prose from starting a long search. In
        // "machine h login u password k" the keyword is the third word after the host.
        for (int words = 0; words < 16; ++words) {
            auto [begin, end] = next_word(text, from);
            if (end == begin) break;
            const std::string_view word = text.substr(begin, end - begin);
            // Another entry starts here, and its password does not belong to this host.
            if (word == "machine" || word == "default" || word == "macdef") break;
            if (word == "password" || word == "passwd") {
                auto [value_begin, value_end] = next_word(text, end);
                if (value_end > value_begin && !is_placeholder(text.substr(value_begin, value_end - value_begin)))
                    found.add(SecretKind::NetrcPassword, value_begin, value_end);
                break;
            }
            from = end;
        }
    }
}

// The text without its NULs, and where each byte of it stands in the text.
struct View {
    std::string text;
    // One entry per byte of `text`, in step with it. The offsets are 32 bits wide, so they suit
    // texts below 4 GiB.
    std::vector<uint32_t> origin;
};

}  // namespace

std::vector<SecretSign> find_secret_signs(std::string_view text) {
    // ASCII characters in UTF-16 have a NUL as every second byte, which would hide the anchors
    // from the scanners. Without NULs the text is scanned in place and not copied.
    const bool has_nul = text.find('\0') != npos;
    View view;
    if (has_nul) {
        // About half the bytes remain when the text is UTF-16 of this kind.
        view.text.reserve(text.size() / 2 + 1);
        view.origin.reserve(text.size() / 2 + 1);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\0') continue;
            view.text += text[i];
            view.origin.push_back(static_cast<uint32_t>(i));
        }
    }
    const std::string_view seen = has_nul ? std::string_view(view.text) : text;
    Found found;
    private_keys(seen, found);
    encoded_keys(seen, found);
    service_accounts(seen, found);
    registry_logins(seen, found);
    cloud_access_keys(seen, found);
    fixed_tokens(seen, found);
    address_passwords(seen, found);
    authorization_headers(seen, found);
    netrc_entries(seen, found);
    auto& signs = found.signs;
    if (has_nul) {
        for (SecretSign& sign : signs) {
            sign.begin = view.origin[sign.begin];
            // Maps the last byte inside the range and adds one, because `end` itself may have no
            // entry. For the bytes 'a', NUL, 'b', NUL the origins are 0 and 2, so a sign [0, 2)
            // becomes [0, 3).
            sign.end = view.origin[sign.end - 1] + 1;
        }
    }
    // Widest first where two begin together, so that one sign takes in the other.
    std::ranges::sort(signs, [](const SecretSign& a, const SecretSign& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::vector<SecretSign> merged;
    for (const SecretSign& sign : signs) {
        // Ranges that share bytes become one, which keeps the kind and form of the one that begins
        // first: [10, 50) and [20, 60) give [10, 60). Ranges that merely touch stay apart.
        if (!merged.empty() && sign.begin < merged.back().end) {
            merged.back().end = std::max(merged.back().end, sign.end);
            continue;
        }
        merged.push_back(sign);
    }
    return merged;
}

// Names the kind only and never quotes the text, so the phrase can be shown where the secret may
// not.
std::string describe_secret(const SecretSign& sign) {
    switch (sign.kind) {
        case SecretKind::PrivateKey: return "a private key";
        case SecretKind::ServiceAccountKey: return "a cloud service account's key";
        case SecretKind::CloudAccessKey: return "a cloud access key and its secret";
        case SecretKind::AccessToken:
            return sign.form.empty() ? "an access token" : fmt::format("an access token ({})", sign.form);
        case SecretKind::AddressPassword: return "a password or token in an address";
        case SecretKind::AuthorizationHeader: return "a credential in an Authorization header";
        case SecretKind::NetrcPassword: return "a password of a netrc entry";
        case SecretKind::RegistryLogin: return "a container registry's login (a user and a password)";
    }
    // Answers for a value outside the enumerators. With no default case, a compiler can warn about
    // a new kind that has no phrase yet.
    return "a secret";
}

// Expects the signs as find_secret_signs returns them for this same text, in ascending order. For
// a sign [5, 9) in 20 bytes it copies 0 to 5, adds the marker, and goes on from 9.
std::string withhold_secrets(std::string_view text, const std::vector<SecretSign>& signs) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (const SecretSign& sign : signs) {
        // A sign that starts before the copied position or ends past the text is passed over, and
        // its bytes are then copied like the rest.
        if (sign.begin < at || sign.end > text.size()) continue;
        out.append(text.substr(at, sign.begin - at));
        out.append(kSecretWithheld);
        at = sign.end;
    }
    // Copies what follows the last sign; with no signs this is the whole text, unchanged.
    out.append(text.substr(at));
    return out;
}

}  // namespace velsor
