#include "ai/memory/memory_module.hpp"

#include "ai/memory/decay_memory.hpp"
#include "ai/memory/folder_notes.hpp"
#include "ai/memory/memory_roots.hpp"
#include "ai/memory/memory_store.hpp"
#include "bm25/bm25_state.hpp"
#include "dispatch/application.hpp"
#include "util/data_dir.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velsor::memory {
namespace {

using Ordered = nlohmann::ordered_json;

Result<std::string> bm25_init(CommandContext& ctx, const Arguments& args) {
    VELSOR_TRY(bm25::bm25_init(ctx.states.get<bm25::Bm25State>(), args.text("dir")));
    return std::string("null");
}

Result<std::string> bm25_search(CommandContext& ctx, const Arguments& args) {
    auto hits = VELSOR_TRY(bm25::bm25_search(ctx.states.get<bm25::Bm25State>(), args.text("query"),
                                             args.optional_u64("topK")));
    Ordered out = Ordered::array();
    for (const auto& h : hits) {
        Ordered hit = Ordered::object();
        hit["path"] = h.path;
        hit["content"] = h.content;
        hit["start_line"] = h.start_line;
        hit["end_line"] = h.end_line;
        hit["score"] = h.score;
        out.push_back(std::move(hit));
    }
    return write_json(out);
}

Result<std::string> ai_save_memory(CommandContext&, const Arguments& args) {
    VELSOR_TRY(save_folder_note(folder_notes_path(), args.text("dir"), args.text("content"),
                                std::chrono::system_clock::now()));
    return std::string("null");
}

Result<std::string> ai_load_memories(CommandContext&, const Arguments& args) {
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
    auto store = open_run_memory_store(data_dir() / "velsor" / "memories");
    if (!store) throw std::runtime_error(store.error());
    app.states().add(std::make_shared<MemoryStoreState>(std::move(*store)));
    app.states().add(std::make_shared<bm25::Bm25State>());

    app.commands().bind("bm25_init", bm25_init, "bm25");
    app.commands().bind("bm25_search", bm25_search);
    app.commands().bind("ai_save_memory", ai_save_memory);
    app.commands().bind("ai_load_memories", ai_load_memories);

    app.lifecycle().add_setup_step([](shell::Shell&) -> Status {
        clean_decay_cache();
        return {};
    });
}

}  // namespace velsor::memory
