#pragma once
// Splitting text into the terms of the workspace index and its queries.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::bm25 {

// Full Unicode lower-casing, then runs of term characters: ASCII letters and
// digits, "_", and above U+007F whatever is Alphabetic or numeric (Nd, Nl,
// No). Every other character separates; one in the CJK punctuation, kana or
// ideograph ranges is also a term of its own. No stop words, no stemming.
std::vector<std::string> tokenize(std::string_view text);

// The same terms of text that is already lower-cased, as views into it.
void for_each_term(std::string_view lowered, const std::function<void(std::string_view)>& take);

}  // namespace velsor::bm25
