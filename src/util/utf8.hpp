#pragma once
#include "util/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace velsor::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD, one per maximal subpart, as the
// WHATWG decoder does; valid input comes back unchanged.
std::string lossy(std::string_view bytes);

// The refusal of a name that must become text (a start-up argument, a
// dialog's answer) but is not UTF-8. It starts with a code the page knows it
// by ("name-not-utf8: "), so that it shows the refusal in the user's language
// whatever the English words after it say.
inline constexpr std::string_view kNameNotUtf8 =
    "name-not-utf8: This name is not valid UTF-8: Velsor cannot open, rename or trash it. Rename it in a file manager "
    "or a terminal.";

// A path from the system as text. One that is not UTF-8 is refused with
// kNameNotUtf8, never replaced: with U+FFFD for its bad bytes it may spell
// another entry's real name ("caf\xE9.md" beside "caf\uFFFD.md").
Result<std::string> path_text_or_refusal(std::string bytes);

// How much of `bytes` reads as UTF-8: the well-formed sequences of two bytes or
// more, and the ill-formed subparts that lossy() would replace.
struct SequenceCounts {
    size_t multibyte = 0;
    size_t malformed = 0;
};
SequenceCounts count_sequences(std::string_view bytes);

// The first `count` characters (code points) of valid UTF-8 text; all of it
// when it is shorter. Cuts made by character count, never inside a character.
std::string_view first_chars(std::string_view text, size_t count);

// For valid UTF-8: the number of characters (code points).
size_t count_chars(std::string_view text);

// The largest n <= max_bytes that does not fall inside a multi-byte character.
size_t floor_char_boundary(std::string_view text, size_t max_bytes);

// The smallest n >= min_bytes that does not fall inside a multi-byte character
// (the text's size when min_bytes is past it).
size_t ceil_char_boundary(std::string_view text, size_t min_bytes);

// The length of the sequence a lead byte announces: 1 for ASCII and for a byte
// that cannot start one, so that a walk over bad text still moves on.
size_t sequence_length(unsigned char lead);

}  // namespace velsor::utf8
