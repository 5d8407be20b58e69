/*
 * Reduces an HTML page to a short plain text headed by its title and URL. `page_result_text`
 * drives the rest: it takes the title from the untouched body, cuts out whole blocks that hold no
 * reading text, turns the remaining tags into spaces, and drops blank lines. The size limit comes
 * last, so markup does not use up the budget. The work is plain text search, not HTML parsing, and
 * nothing is kept between calls.
 */
#include "ai/tools/page_text.hpp"

#include "util/text.hpp"
#include "util/text_case.hpp"
#include "util/text_lines.hpp"
#include "util/utf8.hpp"

#include <array>

namespace velsor::ai::tools {
namespace {

// In bytes, and it covers the title and URL lines too. The closing notes about cut content are
// added on top of it.
constexpr size_t kResultBudget = 15'000;
constexpr std::array<std::string_view, 7> kRemovedBlockTags = {"script", "style", "nav", "header",
                                                                  "footer", "noscript", "svg"};

// Positions refer to `text` itself: only ASCII letters are folded, so no byte moves.
size_t find_ci(std::string_view text, std::string_view needle, size_t from) {
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    // Written as an addition because `text.size() - needle.size()` would wrap around when the
    // needle is the longer one.
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && text::ascii_lower(text[i + k]) == text::ascii_lower(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

std::string page_lines(std::string_view text) {
    std::string out;
    for (std::string_view piece : split_lines(text)) {
        std::string_view line = trim_white_space(piece);
        if (line.empty()) continue;
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

}  // namespace

std::optional<std::string> extract_between_ci(std::string_view text, std::string_view open, std::string_view close) {
    const size_t begin = find_ci(text, open, 0);
    if (begin == std::string_view::npos) return std::nullopt;
    // `open` may be a tag without its ">", in which case the result starts with the tag's
    // attributes: `<title lang="en">Hi</title>` gives ` lang="en">Hi`. `page_result_text` then
    // cuts up to the first ">".
    const size_t inner = begin + open.size();
    const size_t end = find_ci(text, close, inner);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(inner, end - inner));
}

std::string remove_tag_blocks(std::string_view text, std::string_view tag) {
    // The opening marker has no ">", so tags with attributes match as well.
    const std::string open = "<" + std::string(tag), close = "</" + std::string(tag) + ">";
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t start = find_ci(text, open, at);
        if (start == std::string_view::npos) {
            out.append(text.substr(at));
            return out;
        }
        out.append(text.substr(at, start - at));
        const size_t end = find_ci(text, close, start);
        if (end == std::string_view::npos) return out;
        at = end + close.size();
    }
}

std::string strip_html_tags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            const size_t close = text.find('>', i + 1);
            if (close == std::string_view::npos) break;
            // A space replaces each tag so that words on either side stay apart: `a<br>b` becomes
            // "a b".
            out += ' ';
            i = close;
        } else if (text[i] == '>') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    // Decoded only after the tags are gone; earlier, a "&lt;" in the text would turn into "<" and
    // be stripped as markup.
    text::replace_each(out, {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}});
    return out;
}

std::string page_result_text(std::string_view body, std::string_view url) {
    std::string out;
    if (auto inside = extract_between_ci(body, "<title", "</title>")) {
        const size_t gt = inside->find('>');
        if (gt != std::string::npos) {
            const std::string title = inside->substr(gt + 1);
            if (!title.empty()) out += "Title: " + std::string(trim_white_space(title)) + "\n\n";
        }
    }
    out += "URL: " + std::string(url) + "\n\n";

    std::string text(body);
    // These blocks must go before the tags are stripped, which would remove only the markers and
    // leave script and style bodies as page text.
    for (auto tag : kRemovedBlockTags) text = remove_tag_blocks(text, tag);
    const std::string page = page_lines(strip_html_tags(text));
    // The sizes are unsigned, so a very long title or URL needs the explicit 0. A head of 200
    // bytes leaves 14,800 for the page.
    const size_t budget = out.size() >= kResultBudget ? 0 : kResultBudget - out.size();
    if (page.size() <= budget) return out + page;
    // Moves the cut back to a character boundary so that no UTF-8 sequence is split. It is 0 when
    // the head has used the whole budget.
    const size_t cut = utf8::floor_char_boundary(page, budget);
    if (cut == 0) return out + "\n\n[Content too large to display]";
    return out + page.substr(0, cut) + "\n\n[Content truncated]";
}

}  // namespace velsor::ai::tools
