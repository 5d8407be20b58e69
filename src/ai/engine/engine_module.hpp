#pragma once
// The conversation engine's door: the cancel registry, the pending shell
// question, the tool and mode registries (filled before any chat can run),
// and the chat, cancel and confirm commands; it needs the chat records
// installed first (install_records).
// Door for: app.

#include "ai/engine/chat_run.hpp"
#include "dispatch/application.hpp"

namespace velsor::ai::engine {

void install(Application& app, ChatLimits limits = {});

}  // namespace velsor::ai::engine
