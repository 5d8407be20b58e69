#pragma once
// Long-term memory joins the application here.
// Door for: app.

namespace velsor {
class Application;
}

namespace velsor::ai::memory {

// Adds MemoryStoreState (opened with its fallbacks; start-up stops when none
// opens); declares and binds ai_save_memory and ai_load_memories; adds the decay-cache clean-up as a set-up step (it runs
// only when the steps before it, the menu's, succeeded).
void install(Application& app);

}  // namespace velsor::ai::memory
