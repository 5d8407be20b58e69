#include "bm25/bm25_module.hpp"

#include "bm25/bm25_state.hpp"
#include "dispatch/application.hpp"

#include <nlohmann/json.hpp>

namespace velsor::bm25 {
namespace {

using Ordered = nlohmann::ordered_json;
using T = ArgType;

constexpr ArgSpec kBm25Init[] = {{"Bm25State", T::State}, {"dir", T::Text}};
constexpr ArgSpec kBm25Search[] = {{"Bm25State", T::State}, {"query", T::Text}, {"topK", T::OptionalU64}};

constexpr CommandSpec kCommands[] = {
    {"bm25_init", kBm25Init, ResultForm::AnyJson, RunKind::Direct, "bm25"},
    // Its own lane with the build: a search waits for an index being built, and the shared lane must not.
    {"bm25_search", kBm25Search, ResultForm::RecordList, RunKind::Direct, "bm25"},
};

// null for a whole index; for one stopped at its memory budget, how far it
// got, for the page to tell the user.
Result<std::string> bm25_init_command(CommandContext& ctx, const Arguments& args) {
    const IndexCoverage coverage = VELSOR_TRY(bm25_init(ctx.states.get<Bm25State>(), args.text("dir")));
    if (!coverage.stopped_at_budget) return std::string("null");
    Ordered out = Ordered::object();
    out["indexedFiles"] = coverage.indexed_files;
    out["listedFiles"] = coverage.listed_files;
    out["budgetMiB"] = coverage.budget_bytes >> 20;
    return write_json(out);
}

Result<std::string> bm25_search_command(CommandContext& ctx, const Arguments& args) {
    auto hits = VELSOR_TRY(bm25_search(ctx.states.get<Bm25State>(), args.text("query"), args.optional_u64("topK")));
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

}  // namespace

void install(Application& app) {
    app.states().add(std::make_shared<Bm25State>());
    app.commands().declare(kCommands);
    app.commands().bind("bm25_init", bm25_init_command);
    app.commands().bind("bm25_search", bm25_search_command);
}

}  // namespace velsor::bm25
