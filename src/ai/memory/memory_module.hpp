#pragma once
// Long-term memory and knowledge search join the application here.

namespace velsor {
class Application;
}

namespace velsor::memory {

// Adds MemoryStoreState (opened with its fallbacks; start-up stops when none
// opens) and then Bm25State; binds bm25_init (on a lane of its own, so that a
// large folder never holds up other commands), bm25_search, ai_save_memory and
// ai_load_memories; adds the decay-cache clean-up as a set-up step (it runs
// only when the steps before it, the menu's, succeeded).
void install(Application& app);

}  // namespace velsor::memory
