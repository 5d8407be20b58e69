#pragma once
// The one table from file-name extension to content type, for the embedded
// interface files and for local files alike.

#include <string_view>

namespace velsor {

// The content type for the final name's extension, compared without regard to
// ASCII case; "application/octet-stream" for anything else.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace velsor
