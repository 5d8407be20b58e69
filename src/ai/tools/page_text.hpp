#pragma once
// Turning a fetched page into the plain text the model reads.

#include <optional>
#include <string>
#include <string_view>

namespace velsor::ai::tools {

// The text between the first `open` and the next `close` after it, markers
// matched ignoring ASCII case.
std::optional<std::string> extract_between_ci(std::string_view text, std::string_view open, std::string_view close);

// Drops every "<tag" ... "</tag>" block (ASCII case ignored); an unclosed
// block drops the rest of the text.
std::string remove_tag_blocks(std::string_view text, std::string_view tag);

// Markup becomes spaces; six character references are decoded.
std::string strip_html_tags(std::string_view text);

// "Title: …\n\nURL: …\n\n" and the page text within the 15,000-byte budget.
std::string page_result_text(std::string_view body, std::string_view url);

}  // namespace velsor::ai::tools
