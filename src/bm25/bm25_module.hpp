#pragma once
// Folder search joins the application: the index's state and its two commands.
// Door for: app.

namespace velsor {
class Application;
}

namespace velsor::bm25 {

// Adds Bm25State; declares and binds bm25_init (on a lane of its own, so that
// a large folder never holds up other commands) and bm25_search.
void install(Application& app);

}  // namespace velsor::bm25
