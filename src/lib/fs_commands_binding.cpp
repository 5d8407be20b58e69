// The file workspace's commands, wired to the functions of src/fs.

#include "fs/fs_commands.hpp"
#include "fs/watcher.hpp"
#include "lib/command_bindings.hpp"
#include "lib/data_dir.hpp"

namespace velsor {
namespace {

// Worked out anew for each snapshot command, so product_dir() gets to create a missing product
// folder every time. The "snapshots" folder below it is only named here, not created.
std::filesystem::path snapshot_root() { return product_dir() / "snapshots"; }

// Adapts a function that returns a JSON result to the text-returning CommandHandler: json_reply
// passes an error on and writes a value as compact text. `f` is captured by value because the
// handler outlives this call and runs later, on the command's lane.
template <typename F>
CommandHandler handler(F f) {
    return [f](CommandContext& context, const Arguments& args) { return json_reply(f(context, args)); };
}

}  // namespace

// Must run once per table: bind throws for a name that is not in the command register and for a
// second handler. The quoted argument names are the keys of the caller's payload, so renaming one
// here breaks the calls that send it.
void register_fs_commands(CommandTable& table) {
    using C = CommandContext;
    using A = Arguments;
    table.bind("read_file", handler([](C&, const A& a) { return fs::read_file(a.text("path")); }));
    table.bind("read_file_binary", handler([](C&, const A& a) { return fs::read_file_binary(a.text("path")); }));
    // Only "context" is read through the optional accessor; a missing one is handed on as missing,
    // and fs::read_file_lines decides what that means.
    table.bind("read_file_lines", handler([](C&, const A& a) {
                   return fs::read_file_lines(a.text("path"), a.u32("line"), a.optional_u32("context"));
               }));
    table.bind("save_file", handler([](C&, const A& a) { return fs::save_file(a.text("path"), a.text("content")); }));
    table.bind("list_directory", handler([](C&, const A& a) { return fs::list_directory(a.text("path")); }));
    table.bind("write_file",
               handler([](C&, const A& a) { return fs::write_file(a.text("path"), a.bytes("contents")); }));
    table.bind("get_file_size", handler([](C&, const A& a) { return fs::get_file_size(a.text("path")); }));
    // The storage folder is passed in from here, which keeps all the snapshot commands on the same
    // root.
    table.bind("create_snapshot", handler([](C&, const A& a) {
                   return fs::create_snapshot(snapshot_root(), a.text("filePath"), a.text("content"));
               }));
    table.bind("list_snapshots",
               handler([](C&, const A& a) { return fs::list_snapshots(snapshot_root(), a.text("filePath")); }));
    table.bind("get_snapshot_content", handler([](C&, const A& a) {
                   return fs::get_snapshot_content(snapshot_root(), a.text("filePath"), a.text("snapshotId"));
               }));
    table.bind("get_snapshot_stats", handler([](C&, const A&) { return fs::get_snapshot_stats(snapshot_root()); }));
    table.bind("cleanup_snapshots", handler([](C&, const A& a) {
                   return fs::cleanup_snapshots(snapshot_root(), a.i64("retentionDays"), a.i64("retentionCount"));
               }));
    table.bind("open_file_or_dir", handler([](C& c, const A&) { return fs::open_file_or_dir(*c.shell); }));
    table.bind("create_file",
               handler([](C&, const A& a) { return fs::create_file(a.text("path"), a.text("template")); }));
    table.bind("create_directory", handler([](C&, const A& a) { return fs::create_directory(a.text("path")); }));
    table.bind("rename_entry",
               handler([](C&, const A& a) { return fs::rename_entry(a.text("oldPath"), a.text("newPath")); }));
    table.bind("delete_to_trash", handler([](C&, const A& a) { return fs::delete_to_trash(a.text("path")); }));
    table.bind("search_files",
               handler([](C&, const A& a) { return fs::search_files(a.text("dir"), a.text("query")); }));
    table.bind("copy_file_to_dir",
               handler([](C&, const A& a) { return fs::copy_file_to_dir(a.text("src"), a.text("destDir")); }));
    // The watcher lives in the shared states and not in this handler, so that unwatch_directory
    // and the exit code in startup.cpp stop the very same object.
    table.bind("watch_directory", handler([](C& c, const A& a) {
                   return fs::watch_directory(c.states.get<fs::WatcherState>(), *c.shell, a.text("path"));
               }));
    table.bind("unwatch_directory",
               handler([](C& c, const A&) { return fs::unwatch_directory(c.states.get<fs::WatcherState>()); }));
    // The return type is spelled out because the two returns below have different types, from
    // which a lambda cannot deduce one.
    table.bind("open_external_url",
               handler([](C& c, const A& a) -> Result<fs::Json> {
                   // The shell lookup can give null while no shell is running; this answers the
                   // call with an error before the pointer is dereferenced.
                   if (!c.shell) return fail("The window is not running");
                   return fs::open_external_url(*c.shell, a.text("url"));
               }));
}

}  // namespace velsor
