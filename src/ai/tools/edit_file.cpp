// edit_file: a batch of line edits to one text file, applied whole or not at all.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/line_edits.hpp"
#include "ai/tools/sensitive_paths.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "fs/file_io.hpp"
#include "util/file_reader.hpp"
#include "util/open_beneath.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <fcntl.h>

#include <cerrno>

namespace velsor::ai::tools {

// Path checks, reading, the credential check, the edits in memory and a possible question to the
// user all come before the single write. Every return above write_accepted therefore leaves the
// file as it was, and a new check belongs above that call as well.
std::string edit_file_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask) {
    const std::string path = string_arg_or(args, "path", "");
    // This looks at the path as it was sent, before it is resolved. The refused_write flag below
    // is a second verdict, which comes with the accepted path; both answer with the same text and
    // name the path as sent.
    if (is_sensitive_tool_path(path)) return fmt::format("Cannot edit sensitive path: {}", path);
    auto accepted = accept_workspace_path(path, cwd, MissingFolders::Refuse, true);
    if (!accepted && accepted.error().outside) return accepted.error().text;
    if (accepted && accepted->refused_write) return fmt::format("Cannot edit sensitive path: {}", path);
    if (!accepted) return "Failed to read file: " + accepted.error().text;
    if (names_folder(path)) {
        return fmt::format("Failed to read file: '{}' ends in '/', so it names a folder; edit_file edits a file.", path);
    }
    // Read and written through the one folder handle: what is replaced is what was read.
    std::string name;
    // `name` starts empty and is filled with the file's entry inside the folder. The handle stays
    // open while the user is asked, so the write still goes to this folder even if its path is
    // renamed or replaced in the meantime.
    auto folder = open_accepted_folder(*accepted, cwd, false, name);
    if (!folder) return "Failed to read file: " + open_error_text(folder.error());
    auto fd = open_beneath(folder->get(), name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return "Failed to read file: " + open_error_text(fd.error());
    auto text = read_open_file(fd->get(), fs::kFileReadLimit);
    if (!text) return "Failed to read file: " + (text.error().too_large ? fs::kFileTooLarge : text.error().text());
    if (!utf8::is_valid(*text)) return "Failed to read file: stream did not contain valid UTF-8";
    // An edit made unseen could still take out what tells a key, and the readers would then hand it over.
    if (auto refused = refused_credential_content("edit_file", *accepted, *text, ask, CredentialUse::Edit)) {
        return *refused;
    }

    // `args` can be null, and operator[] on a const json requires the key to exist, so both are
    // tested first. Without "edits" a null value goes on to apply_line_edits.
    const nlohmann::json edits = args.is_object() && args.contains("edits") ? args["edits"] : nlohmann::json();
    // Line 1 as the model reads it has no byte-order mark; the file keeps its own.
    const FileForm form = form_of(*text);
    auto edited = apply_line_edits(without_mark(*text), edits);
    if (!edited) return edited.error();
    // The decision and the question both use the complete text after the edits, not the list of
    // edits, so the user is asked about what the file would become. Without a way to ask, the
    // write is refused and not let through.
    if (write_runs_later(*accepted, edited->text)) {
        if (!ask) return "Failed to write file: this file runs later and nobody could be asked to allow it.";
        if (auto refused = refusal_text(ask(runs_later_question("edit_file", accepted->path, edited->text)))) {
            return *refused;
        }
    }
    // The edits' lines already end as the file's do.
    const std::string bytes = in_file_form(edited->text, {.mark = form.mark});
    auto written = write_accepted(folder->get(), name, *accepted, bytes);
    if (!written) return "Failed to write file: " + written.error();
    // For an insertion of two lines into a ten-line file the counts read "(10 -> 12 lines)". The
    // text from write_accepted follows the link note, and the summary of the edits goes on its own
    // line.
    return fmt::format("File edited: {} ({} -> {} lines){}{}\n{}", accepted->path, edited->lines_before,
                       edited->lines_after, link_note(path, cwd), *written, edited->summary);
}

std::shared_ptr<Tool> make_edit_file_tool() {
    return make_builtin_tool(
        "edit_file",
        "Edit a file by applying precise line-based operations (replace, insert, delete). More efficient than "
        "write_file for small changes.",
        [] {
            nlohmann::json edit = object_schema(
                {{"action", "string", "Edit action type"},
                 {"line_start", "number", "Start line number (1-based)"},
                 {"line_end", "number", "End line number (1-based, inclusive). Required for replace and delete."},
                 {"content", "string", "New content. Required for replace and insert."}},
                {"action", "line_start"});
            // object_schema writes only a type and a description for each property, so the allowed
            // actions here and the shape of the array's items below are added afterwards. line_end
            // and content stay out of the required list because they depend on the action: a
            // delete needs no content.
            edit["properties"]["action"]["enum"] = {"replace", "insert", "delete"};
            nlohmann::json schema = object_schema({{"path", "string", "File path relative to workspace"},
                                                   {"edits", "array", "Array of edit operations to apply"}},
                                                  {"path", "edits"});
            schema["properties"]["edits"]["items"] = edit;
            return schema;
        },
        [](const nlohmann::json& args, ToolContext& context) -> ToolOutcome {
            return edit_file_tool(args, context.cwd, ask_user_of(context, AskedAbout::ShellCommand));
        });
}

}  // namespace velsor::ai::tools
