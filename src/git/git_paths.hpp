#pragma once
// Git's C-style quoting of path names ("\351.txt", "a\tb"): how a name that
// is not plain UTF-8 text is shown, and how such a text becomes the name's
// bytes again.

#include <string>
#include <string_view>

namespace velsor::git {

// `bytes` in git's quoted form: double quotes around it; \a \b \t \n \v \f \r
// \" and \\ for those characters; three octal digits for other control bytes
// and for every byte of 0x80 or above. The result is ASCII.
std::string quote_path(std::string_view bytes);

// The bytes a quoted path text stands for. A text that is not a complete,
// well-formed quoted form is a plain name and comes back unchanged.
std::string unquote_path(std::string_view text);

}  // namespace velsor::git
