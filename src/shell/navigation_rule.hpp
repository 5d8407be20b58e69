#pragma once
// What the window does with a navigation the page or a document asks for.
// Kept apart from the GTK backend so the rule can be read and tested on its own.

#include <string_view>

namespace velsor::shell {

// TopFrameDocument: the document about to replace the top frame's (its
// response has come), whatever scheme it came from.
enum class NavigationKind { InFrame, NewWindow, TopFrameDocument };

enum class NavigationVerdict {
    Allow,          // the application's own page, or a frame's blob: or about: document
    OpenExternally, // http, https and mailto go to the system's handler
    Refuse,
};

/// `app_origin` is the scheme and host of the application's page, e.g. "velsor://localhost".
/// Only the page itself ("/" or "/index.html", with any query or fragment) may be loaded from
/// that origin: any other same-origin address would replace the page and lose unsaved text.
NavigationVerdict judge_navigation(std::string_view uri, std::string_view app_origin, NavigationKind kind);

} // namespace velsor::shell
