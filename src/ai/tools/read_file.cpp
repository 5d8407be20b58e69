// read_file: the text of one file of the workspace, at most 8,000 characters.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_kinds.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "fs/file_io.hpp"
#include "fs/text_decoding.hpp"
#include "util/file_reader.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace velsor::ai::tools {
namespace {
// Characters of the decoded text, not bytes of the file.
constexpr size_t kCharLimit = 8000;
}

// The checks run from cheap to costly: path, extension, open, file type, size, then credential
// content, for which `ask` is passed along. Only bytes that pass them all are decoded and
// returned.
std::string read_file_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask) {
    const std::string path = string_arg_or(args, "path", "");
    auto accepted = accept_workspace_path(path, cwd, MissingFolders::Refuse, false);
    if (!accepted) return accepted.error().outside ? accepted.error().text : "Error: " + accepted.error().text;
    // Decided by name before anything is opened, so a missing file with a binary extension gets
    // this answer too.
    if (auto ext = lower_extension(accepted->path); ext && is_binary_extension(*ext)) {
        return fmt::format(
            "This file is binary format (.{}), cannot be read as text. Use run_python tool with appropriate "
            "libraries (e.g. openpyxl for xlsx, Pillow for images).",
            *ext);
    }
    // The file workspace's reading checks, made on what was opened.
    auto fd = open_accepted(*accepted, cwd, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd && fd.error() == ENOENT) return "Error: Not a valid file";
    if (!fd) return "Error: Cannot read file: " + open_error_text(fd.error());
    struct stat st;
    // O_RDONLY also opens folders, FIFOs and devices, so the type is tested on the descriptor
    // itself. O_NONBLOCK in the open above matters here: without it, opening a FIFO that has no
    // writer would hang before this test.
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return "Error: Not a valid file";
    auto bytes = read_open_file(fd->get(), fs::kFileReadLimit);
    // Tested before the general case so that a file over `kFileReadLimit` gets its own message.
    if (!bytes && bytes.error().too_large) return std::string("Error: ") + fs::kFileTooLarge;
    if (!bytes) return "Error: Cannot read file: " + bytes.error().text();
    // Has to see the raw bytes before they are moved into `decode_text` below; a returned value is
    // the full answer and ends the read.
    if (auto refused = refused_credential_content("read_file", *accepted, *bytes, ask)) return *refused;
    const std::string content = fs::decode_text(std::move(*bytes));
    const size_t total = utf8::count_chars(content);
    // Exactly 8,000 characters come back whole. At 8,001 the first 8,000 are shown and the note
    // gives 8001 as the total, so the model knows how much there was.
    if (total <= kCharLimit) return content;
    return fmt::format("{} ...\n\n(file too long, truncated, {} chars total)", utf8::first_chars(content, kCharLimit),
                       total);
}

std::shared_ptr<Tool> make_read_file_tool() {
    return make_builtin_tool("read_file", "Read file content",
                             [] { return object_schema({{"path", "string", "File path"}}, {"path"}); },
                             [](const nlohmann::json& args, ToolContext& context) -> ToolOutcome {
                                 return read_file_tool(args, context.cwd,
                                                       ask_user_of(context, AskedAbout::CredentialFile));
                             });
}

}  // namespace velsor::ai::tools
