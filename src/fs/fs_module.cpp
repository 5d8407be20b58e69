// The file workspace joins the application: the watcher's state, the
// commands wired to the functions of src/fs, the watcher's exit step and the
// asset scheme's guard.

#include "fs/fs_module.hpp"

#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "fs/watcher.hpp"
#include "util/data_dir.hpp"

#include <atomic>
#include <memory>

namespace velsor::fs {
namespace {

// Handed to save_file and write_file as well as to the snapshot commands, so the old text that a
// write in place keeps lands in the same store the page later lists and reads. Those two take it
// last as `history`; the snapshot commands take it first.
std::filesystem::path snapshot_root() { return product_dir() / "snapshots"; }

using T = ArgType;
using R = ResultForm;
// Direct commands run on the dispatcher's thread, where a slow one holds up those behind it. The
// two that wait on dialogs or walk a tree are marked Task in the table instead.
constexpr RunKind D = RunKind::Direct;

// The names in these lists are the keys the handlers below ask for, and the type settles the
// accessor: T::Text goes with a.text(), T::U32 with a.u32(). Renaming or retyping an argument
// means changing both places.
constexpr ArgSpec kPath[] = {{"path", T::Text}};
constexpr ArgSpec kReadLines[] = {{"path", T::Text}, {"line", T::U32}, {"context", T::OptionalU32}};
constexpr ArgSpec kSaveFile[] = {{"path", T::Text}, {"content", T::Text}};
constexpr ArgSpec kWriteFile[] = {{"path", T::Text}, {"contents", T::Bytes}};
constexpr ArgSpec kFilePathContent[] = {{"filePath", T::Text}, {"content", T::Text}};
constexpr ArgSpec kFilePath[] = {{"filePath", T::Text}};
constexpr ArgSpec kSnapshotContent[] = {{"filePath", T::Text}, {"snapshotId", T::Text}};
constexpr ArgSpec kCleanup[] = {{"retentionDays", T::I64}, {"retentionCount", T::I64}};
constexpr ArgSpec kApp[] = {{"app", T::AppHandle}};
constexpr ArgSpec kCreateFile[] = {{"path", T::Text}, {"template", T::Text}};
constexpr ArgSpec kRename[] = {{"oldPath", T::Text}, {"newPath", T::Text}};
constexpr ArgSpec kSearchFiles[] = {{"dir", T::Text}, {"query", T::Text}};
constexpr ArgSpec kCopy[] = {{"src", T::Text}, {"destDir", T::Text}};
constexpr ArgSpec kAppPath[] = {{"app", T::AppHandle}, {"path", T::Text}};
constexpr ArgSpec kUrl[] = {{"url", T::Text}};

// Each row has a bind call of the same name in bind_commands; a new command needs both. save_file
// and write_file are AnyJson because they answer null after a plain replacement but an object when
// the file was written in place.
constexpr CommandSpec kCommands[] = {
    {"read_file", kPath, R::Text, D},
    {"get_file_encoding", kPath, R::Record, D},
    {"read_file_binary", kPath, R::Bytes, D},
    {"read_file_lines", kReadLines, R::Text, D},
    {"save_file", kSaveFile, R::AnyJson, D},
    {"list_directory", kPath, R::Record, D},
    {"write_file", kWriteFile, R::AnyJson, D},
    {"get_file_size", kPath, R::Number, D},
    {"create_snapshot", kFilePathContent, R::Boolean, D},
    {"list_snapshots", kFilePath, R::RecordList, D},
    {"get_snapshot_content", kSnapshotContent, R::Text, D},
    {"get_snapshot_stats", {}, R::Record, D},
    {"cleanup_snapshots", kCleanup, R::Number, D},
    {"open_file_or_dir", kApp, R::TextOrNull, RunKind::Task},
    {"create_file", kCreateFile, R::None, D},
    {"create_directory", kPath, R::None, D},
    {"rename_entry", kRename, R::None, D},
    {"delete_to_trash", kPath, R::None, D},
    // A walk from "/" takes seconds: it runs beside the file commands, not ahead of them.
    {"search_files", kSearchFiles, R::TextList, RunKind::Task},
    {"copy_file_to_dir", kCopy, R::Text, D},
    {"watch_directory", kAppPath, R::None, D},
    {"unwatch_directory", kApp, R::None, D},
    {"open_external_url", kUrl, R::None, D},
};

// Turns a function returning Result<Json> into the table's handler form, so json_reply is the one
// place where results and error texts become replies. `f` is copied into the closure, and whatever
// it captures lives as long as the handler does.
template <typename F>
CommandHandler handler(F f) {
    return [f](CommandContext& context, const Arguments& args) { return json_reply(f(context, args)); };
}

void bind_commands(CommandTable& table) {
    using C = CommandContext;
    using A = Arguments;
    table.declare(kCommands);
    table.bind("read_file", handler([](C&, const A& a) { return read_file(a.text("path")); }));
    table.bind("get_file_encoding", handler([](C&, const A& a) { return get_file_encoding(a.text("path")); }));
    table.bind("read_file_binary", handler([](C&, const A& a) { return read_file_binary(a.text("path")); }));
    table.bind("read_file_lines", handler([](C&, const A& a) {
                   return read_file_lines(a.text("path"), a.u32("line"), a.optional_u32("context"));
               }));
    // The history folder has an empty default in save_file, and replace_file_at refuses to write
    // in place without one. Leaving it out here would make saves of hard-linked notes fail.
    table.bind("save_file", handler([](C&, const A& a) { return save_file(a.text("path"), a.text("content"), snapshot_root()); }));
    table.bind("list_directory", handler([](C&, const A& a) { return list_directory(a.text("path")); }));
    table.bind("write_file",
               handler([](C&, const A& a) { return write_file(a.text("path"), a.bytes("contents"), snapshot_root()); }));
    table.bind("get_file_size", handler([](C&, const A& a) { return get_file_size(a.text("path")); }));
    table.bind("create_snapshot", handler([](C&, const A& a) {
                   return create_snapshot(snapshot_root(), a.text("filePath"), a.text("content"));
               }));
    table.bind("list_snapshots",
               handler([](C&, const A& a) { return list_snapshots(snapshot_root(), a.text("filePath")); }));
    table.bind("get_snapshot_content", handler([](C&, const A& a) {
                   return get_snapshot_content(snapshot_root(), a.text("filePath"), a.text("snapshotId"));
               }));
    table.bind("get_snapshot_stats", handler([](C&, const A&) { return get_snapshot_stats(snapshot_root()); }));
    table.bind("cleanup_snapshots", handler([](C&, const A& a) {
                   return cleanup_snapshots(snapshot_root(), a.i64("retentionDays"), a.i64("retentionCount"));
               }));
    table.bind("open_file_or_dir", handler([](C& c, const A&) { return open_file_or_dir(*c.shell); }));
    table.bind("create_file",
               handler([](C&, const A& a) { return create_file(a.text("path"), a.text("template")); }));
    table.bind("create_directory", handler([](C&, const A& a) { return create_directory(a.text("path")); }));
    table.bind("rename_entry",
               handler([](C&, const A& a) { return rename_entry(a.text("oldPath"), a.text("newPath")); }));
    table.bind("delete_to_trash", handler([](C&, const A& a) { return delete_to_trash(a.text("path")); }));
    // The search box asks anew at every pause in typing: each search ends the
    // one before it, which nobody is waiting for any more.
    auto latest_search = std::make_shared<std::atomic<uint64_t>>(0);
    // The counter is shared by all runs of this handler and is kept alive by the captured pointer.
    // Each run takes the next number: while search 1 walks, a second request raises the counter to
    // 2, and the first sees 2 != 1 at its next entry and ends with kSearchStopped.
    table.bind("search_files", handler([latest_search](C&, const A& a) {
                   const uint64_t self = ++*latest_search;
                   // Relaxed order is enough: only the number itself matters and no other data is
                   // handed over through it. The reference to the counter holds because the
                   // predicate is used during this call, while the handler still owns the pointer.
                   auto superseded = [&latest = *latest_search, self] { return latest.load(std::memory_order_relaxed) != self; };
                   return search_files(a.text("dir"), a.text("query"), superseded);
               }));
    table.bind("copy_file_to_dir",
               handler([](C&, const A& a) { return copy_file_to_dir(a.text("src"), a.text("destDir")); }));
    table.bind("watch_directory", handler([](C& c, const A& a) {
                   return watch_directory(c.states.get<WatcherState>(), *c.shell, a.text("path"));
               }));
    table.bind("unwatch_directory",
               handler([](C& c, const A&) { return unwatch_directory(c.states.get<WatcherState>()); }));
    // The return type is written out because fail() and open_external_url give different types,
    // from which a lambda cannot deduce one.
    table.bind("open_external_url",
               handler([](C& c, const A& a) -> Result<Json> {
                   if (!c.shell) return fail("The window is not running");
                   return open_external_url(*c.shell, a.text("url"));
               }));
}

}  // namespace

// The watcher's state is added first, since both the watch commands and the exit step below fetch
// that same object from the application's states.
void install(Application& app) {
    app.states().add(std::make_shared<WatcherState>());
    bind_commands(app.commands());
    // The watcher's thread emits through the shell: it stops before the shell
    // goes, and a watch_directory still queued behind the exit starts nothing.
    WatcherState& watcher = app.states().get<WatcherState>();
    // The step holds a reference, not a share of ownership, so the state must stay in the
    // application's states until the exit steps have run.
    app.lifecycle().add_exit_step([&watcher](shell::Shell&) { watcher.shut_down(); });
    app.set_asset_guard(
        [](const std::filesystem::path& p) { return !is_sensitive_path(p) && !goes_by_sensitive_name(p); });
}

}  // namespace velsor::fs
