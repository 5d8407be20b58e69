/*
 * Cleans HTML fragments with a fixed list of replacements followed by a trim; other tags and
 * references stay as written.
 */
#include "ai/search/search_provider.hpp"

#include "util/text.hpp"

#include <fmt/format.h>

namespace velsor::ai::search {
namespace {

// Unicode White_Space, as UTF-8 byte sequences.
constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Repeats until a full pass removes nothing, because the kinds can be mixed: "\n\t x" loses the
// line feed in the first pass, the tab and space in the second.
std::string_view trim_white_space(std::string_view s) {
    for (bool changed = true; changed;) {
        changed = false;
        for (auto ws : kWhiteSpace) {
            if (s.starts_with(ws)) s.remove_prefix(ws.size()), changed = true;
            if (s.ends_with(ws)) s.remove_suffix(ws.size()), changed = true;
        }
    }
    return s;
}

}  // namespace

std::string clean_search_snippet(std::string_view html) {
    std::string text(html);
    // The order matters: "&amp;lt;" becomes "<".
    text::replace_each(text, {{"<b>", ""}, {"</b>", ""}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#x27;", "'"},
                              {"&quot;", "\""}});
    // Trimming comes last, since dropping a tag can expose a space: "<b> x</b>" gives "x".
    return std::string(trim_white_space(text));
}

}  // namespace velsor::ai::search
