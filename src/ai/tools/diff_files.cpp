// diff_files: two files of the workspace, or one against its newest snapshot, as a unified diff.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/text_diff.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "fs/file_io.hpp"
#include "fs/snapshot_store.hpp"
#include "util/data_dir.hpp"
#include "util/file_reader.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <fcntl.h>

#include <algorithm>
#include <optional>

namespace velsor::ai::tools {
namespace {

// The label is the resolved path for a file and "snapshot:" plus an id for a snapshot. Besides
// naming the side in the diff, the label of path_a's side also selects the snapshot folder.
struct Side {
    std::string label;
    std::string text;
    std::optional<AcceptedPath> entry;  // the file of the workspace; none for a snapshot
};

// Accepts the path, opens it and reads through that one descriptor, then applies the credential
// and UTF-8 checks. Each failure comes back as a finished message that the caller returns
// unchanged.
Result<Side> read_side(const std::string& path, std::string_view cwd, const AskUser& ask) {
    auto accepted = accept_workspace_path(path, cwd, MissingFolders::Refuse, false);
    if (!accepted && accepted.error().outside) return fail(accepted.error().text);
    if (!accepted) return fail(fmt::format("Failed to read {}: {}", accepted.error().path, accepted.error().text));
    const std::string& resolved = accepted->path;
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_NOCTTY keeps
    // a terminal device from becoming the controlling terminal of the process.
    auto fd = open_accepted(*accepted, cwd, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return fail(fmt::format("Failed to read {}: {}", resolved, open_error_text(fd.error())));
    auto text = read_open_file(fd->get(), fs::kFileReadLimit);
    if (!text) {
        return fail(fmt::format("Failed to read {}: {}", resolved,
                                text.error().too_large ? fs::kFileTooLarge : text.error().text()));
    }
    if (auto refused = refused_credential_content("diff_files", *accepted, *text, ask)) return fail(std::move(*refused));
    if (!utf8::is_valid(*text)) {
        return fail(fmt::format("Failed to read {}: stream did not contain valid UTF-8", resolved));
    }
    // Braced initialisers run left to right: `resolved` refers into `accepted`, so it must be
    // copied into the label before `accepted` is moved from.
    return Side{resolved, std::move(*text), std::move(*accepted)};
}

// `label_a` must be the resolved path from read_side, since the folder key is computed from it. A
// listing that fails, an empty folder, and a newest snapshot that is unreadable, too large or not
// UTF-8 all give nullopt; older snapshots are not tried.
std::optional<Side> latest_snapshot(const std::filesystem::path& root, const std::string& label_a) {
    const auto folder = root / fs::snapshot_folder_key(label_a);
    auto names = fs::collect_snapshot_names(folder);
    if (!names || names->empty()) return std::nullopt;
    // Newest means greatest in string order, so the names must sort by age as text. Numbers of
    // uneven width would break this: "9" sorts after "10".
    const std::string newest = *std::max_element(names->begin(), names->end());
    auto text = read_whole_file(folder / newest, fs::kFileReadLimit);
    if (!text || !utf8::is_valid(*text)) return std::nullopt;
    return Side{"snapshot:" + fs::snapshot_id_of(newest), std::move(*text)};
}

}  // namespace

std::string diff_files_tool(const nlohmann::json& args, std::string_view cwd,
                            const std::filesystem::path& snapshot_root, const AskUser& ask) {
    const size_t context = whole_number_arg(args, "context_lines").value_or(3);
    // path_a is read first, so its error is the one reported when both paths are bad. A missing
    // path_a goes through the same acceptance as an empty path.
    auto old_side = read_side(string_arg_or(args, "path_a", ""), cwd, ask);
    if (!old_side) return old_side.error();
    Side new_side;
    // The snapshot is used only when string_arg finds no path_b. A path_b that is given but cannot
    // be read is reported, with no fall back to the snapshot.
    if (auto path_b = string_arg(args, "path_b")) {
        auto side = read_side(*path_b, cwd, ask);
        if (!side) return side.error();
        new_side = std::move(*side);
    } else {
        auto snapshot = latest_snapshot(snapshot_root, old_side->label);
        if (!snapshot) {
            return fmt::format("No snapshot found for '{}'. Provide path_b to compare two files.", old_side->label);
        }
        new_side = std::move(*snapshot);
    }
    return diff_texts(old_side->text, new_side.text, old_side->label, new_side.label, context);
}

std::shared_ptr<Tool> make_diff_files_tool() {
    return make_builtin_tool(
        "diff_files",
        "Compare two files and show differences in unified diff format. If only path_a is provided, compares with "
        "the most recent snapshot.",
        [] {
            return object_schema(
                {{"path_a", "string", "First file path"},
                 {"path_b", "string", "Second file path. If omitted, compares with the latest snapshot."},
                 {"context_lines", "number", "Lines of context around changes (default: 3)"}},
                {"path_a"});
        },
        [](const nlohmann::json& args, ToolContext& context) -> ToolOutcome {
            // The returned string becomes the success value of ToolOutcome, so a message such as
            // "Failed to read ..." also reaches the caller as ordinary output and not as a
            // ToolError.
            return diff_files_tool(args, context.cwd, product_dir() / "snapshots",
                                   ask_user_of(context, AskedAbout::CredentialFile));
        });
}

}  // namespace velsor::ai::tools
