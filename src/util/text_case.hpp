#pragma once
// Unicode case mapping and character properties, on ICU.

#include <string>
#include <string_view>
#include <utility>

namespace velsor {

// Full lower-casing of UTF-8 text in the root locale (one character may become
// several; a capital sigma is final "ς" only at the end of a word, so a lone
// "Σ" is "σ"). Ill-formed input is made lossy first.
std::string unicode_lower(std::string_view text);

// Text as a search for a part of it compares: lower-cased as above, then the
// forms that lower-casing gives one letter apart made one, so a query typed
// without them still matches: the dot that "İ" keeps ("i̇" is "i") and the
// final sigma ("ς" is "σ").
std::string search_fold(std::string_view text);

// Full upper-casing in the root locale ("ß" becomes "SS").
std::string unicode_upper(std::string_view text);

// The White_Space property (spaces, tabs, line ends, U+00A0, U+3000, ...).
bool is_white_space(char32_t code_point);

// True when every character of the text is white space, the empty text included.
// Ill-formed bytes count as U+FFFD, which is not.
bool is_blank(std::string_view text);

// True when every character is a letter or number (Alphabetic, or a decimal,
// letter or other number) or one of the ASCII characters in `also_allowed`.
// Ill-formed text is false; the empty text is true.
bool letters_numbers_or(std::string_view text, std::string_view also_allowed);

// The text without White_Space characters at either end (a view into `text`).
std::string_view trim_white_space(std::string_view text);

// The byte offset of the first White_Space character and its length in bytes,
// or {npos, 0} when there is none.
std::pair<size_t, size_t> find_white_space(std::string_view text);

}  // namespace velsor
