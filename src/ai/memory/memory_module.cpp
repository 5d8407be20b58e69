/*
 * Opens the memory store for the application and offers two commands for folder notes. The
 * commands do not touch that store: they go straight to the notes file, and their answers are JSON
 * text. install opens the store first, so nothing is declared or bound when that fails.
 */
#include "ai/memory/memory_module.hpp"

#include "ai/memory/decay_memory.hpp"
#include "ai/memory/folder_notes.hpp"
#include "ai/memory/memory_store.hpp"
#include "dispatch/application.hpp"
#include "util/data_dir.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velsor::ai::memory {
namespace {

using Ordered = nlohmann::ordered_json;

using T = ArgType;
using R = ResultForm;

// The names here are the ones the handlers pass to args.text, so both must change together.
constexpr ArgSpec kDirContent[] = {{"dir", T::Text}, {"content", T::Text}};
constexpr ArgSpec kDir[] = {{"dir", T::Text}};

// Each name must match its bind call in install.
constexpr CommandSpec kCommands[] = {
    {"ai_save_memory", kDirContent, R::None, RunKind::Direct},
    {"ai_load_memories", kDir, R::RecordList, RunKind::Direct},
};

Result<std::string> ai_save_memory(CommandContext&, const Arguments& args) {
    VELSOR_TRY(save_folder_note(folder_notes_path(), args.text("dir"), args.text("content"),
                                std::chrono::system_clock::now()));
    // The JSON null is the answer of a command without a result.
    return std::string("null");
}

Result<std::string> ai_load_memories(CommandContext&, const Arguments& args) {
    // Starting from an array makes a folder without notes answer [] and not null.
    Ordered out = Ordered::array();
    for (const FolderNote& note : load_folder_notes(folder_notes_path(), args.text("dir"))) {
        Ordered entry = Ordered::object();
        entry["content"] = note.content;
        entry["created_at"] = note.created_at;
        out.push_back(std::move(entry));
    }
    return write_json(out);
}

}  // namespace

void install(Application& app) {
    // The data folder's store, whatever state it is in: a store elsewhere would
    // answer saves with success and lose them at the next start.
    auto store = memory_store_open(data_dir() / "velsor" / "memories");
    if (!store) throw std::runtime_error(store.error());
    app.states().add(std::make_shared<MemoryStoreState>(std::shared_ptr<MemoryStore>(std::move(*store))));

    app.commands().declare(kCommands);
    app.commands().bind("ai_save_memory", ai_save_memory);
    app.commands().bind("ai_load_memories", ai_load_memories);

    // Runs later as a set-up step, and reports success whatever the clean-up found.
    app.lifecycle().add_setup_step([](shell::Shell&) -> Status {
        clean_decay_cache();
        return {};
    });
}

}  // namespace velsor::ai::memory
