// The file workspace joins the application: the watcher's state, the
// commands wired to the functions of src/fs, the watcher's exit step and the
// asset scheme's guard.

#include "fs/fs_module.hpp"

#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "fs/watcher.hpp"
#include "util/data_dir.hpp"

namespace velsor::fs {
namespace {

std::filesystem::path snapshot_root() { return product_dir() / "snapshots"; }

template <typename F>
CommandHandler handler(F f) {
    return [f](CommandContext& context, const Arguments& args) { return json_reply(f(context, args)); };
}

void bind_commands(CommandTable& table) {
    using C = CommandContext;
    using A = Arguments;
    table.bind("read_file", handler([](C&, const A& a) { return read_file(a.text("path")); }));
    table.bind("read_file_binary", handler([](C&, const A& a) { return read_file_binary(a.text("path")); }));
    table.bind("read_file_lines", handler([](C&, const A& a) {
                   return read_file_lines(a.text("path"), a.u32("line"), a.optional_u32("context"));
               }));
    table.bind("save_file", handler([](C&, const A& a) { return save_file(a.text("path"), a.text("content")); }));
    table.bind("list_directory", handler([](C&, const A& a) { return list_directory(a.text("path")); }));
    table.bind("write_file",
               handler([](C&, const A& a) { return write_file(a.text("path"), a.bytes("contents")); }));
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
    table.bind("search_files",
               handler([](C&, const A& a) { return search_files(a.text("dir"), a.text("query")); }));
    table.bind("copy_file_to_dir",
               handler([](C&, const A& a) { return copy_file_to_dir(a.text("src"), a.text("destDir")); }));
    table.bind("watch_directory", handler([](C& c, const A& a) {
                   return watch_directory(c.states.get<WatcherState>(), *c.shell, a.text("path"));
               }));
    table.bind("unwatch_directory",
               handler([](C& c, const A&) { return unwatch_directory(c.states.get<WatcherState>()); }));
    table.bind("open_external_url",
               handler([](C& c, const A& a) -> Result<Json> {
                   if (!c.shell) return fail("The window is not running");
                   return open_external_url(*c.shell, a.text("url"));
               }));
}

}  // namespace

void install(Application& app) {
    app.states().add(std::make_shared<WatcherState>());
    bind_commands(app.commands());
    // The watcher's thread emits through the shell: it stops before the shell
    // goes, and a watch_directory still queued behind the exit starts nothing.
    WatcherState& watcher = app.states().get<WatcherState>();
    app.lifecycle().add_exit_step([&watcher](shell::Shell&) { watcher.shut_down(); });
    app.set_asset_guard([](const std::filesystem::path& p) { return !is_sensitive_path(p); });
}

}  // namespace velsor::fs
