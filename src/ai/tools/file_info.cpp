// file_info: what a file or folder of the workspace is, without reading it into the chat.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_kinds.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/line_model.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>

namespace velsor::ai::tools {
namespace {

// The folder is opened anew as "." so that closedir closes this new handle and leaves the caller's
// open. A folder that cannot be opened for listing, such as one held only through O_PATH for want
// of read permission, counts as 0.
size_t count_children(int folder_fd) {
    DIR* dir = ::fdopendir(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return 0;
    size_t count = 0;
    while (dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        // Hidden names count too; only the entries for the folder itself and its parent are left
        // out.
        if (name != "." && name != "..") ++count;
    }
    ::closedir(dir);
    return count;
}

// Bytes at the end that begin a character the next piece completes.
size_t incomplete_tail(std::string_view bytes) {
    // Three bytes back are enough, as a UTF-8 character has at most four. A piece ending in E2 82
    // meets the continuation byte 82, then E2, which needs 3 bytes and has 2, so 2 is returned;
    // with E2 82 AC at the end the character is whole and the answer is 0.
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

// The line count of a regular file of UTF-8 text, read piece by piece; none
// for text that is not UTF-8 or a file that cannot be read.
std::optional<uint64_t> count_text_lines(const UniqueFd& fd) {
    struct stat st;
    // An O_PATH handle passes this test, but read then fails on it, so such a file gets no count.
    // Reading starts at the handle's current position, so the count covers the whole file only if
    // nothing was read from it before.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    LineCounter counter;
    std::string carry;
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        std::string piece = carry + std::string(buffer, static_cast<size_t>(got));
        const size_t tail = incomplete_tail(piece);
        carry = piece.substr(piece.size() - tail);
        piece.resize(piece.size() - tail);
        if (!utf8::is_valid(piece)) return std::nullopt;
        counter.feed(piece);
    }
    // Bytes still held at the end of the file are a character cut short, so the text is not UTF-8.
    if (!carry.empty()) return std::nullopt;
    return counter.total();
}

std::string utc_text(time_t seconds) {
    struct tm parts {};
    ::gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

}  // namespace

std::string file_info_tool(const nlohmann::json& args, std::string_view cwd) {
    const std::string path = string_arg_or(args, "path", "");
    auto accepted = accept_workspace_path(path, cwd, MissingFolders::Refuse, false);
    if (!accepted) {
        return accepted.error().outside ? accepted.error().text : "Failed to read metadata: " + accepted.error().text;
    }
    const std::string& resolved = accepted->path;
    // Opened to be read, or where it may not be read only to be looked at.
    auto fd = open_accepted(*accepted, cwd, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    // An O_PATH handle needs no read permission on the file itself and fstat works on it, so size
    // and date can still be told.
    if (!fd && fd.error() == EACCES) fd = open_accepted(*accepted, cwd, O_PATH);
    if (!fd) return "Failed to read metadata: " + open_error_text(fd.error());
    struct stat st;
    if (::fstat(fd->get(), &st) != 0) return "Failed to read metadata: " + io_error_text(errno);

    std::string report = "Path: " + resolved;
    if (S_ISDIR(st.st_mode)) {
        report += "\nType: Directory";
        report += fmt::format("\nChildren: {}", count_children(fd->get()));
    } else {
        const auto size = static_cast<uint64_t>(st.st_size);
        report += "\nType: " + file_kind_name(resolved);
        report += fmt::format("\nSize: {} ({} bytes)", format_size(size), size);
        auto ext = lower_extension(resolved);
        // A name without an extension, such as Makefile, is read too; the UTF-8 check then decides
        // whether a count appears.
        if (!ext || !skips_line_count(*ext)) {
            if (auto lines = count_text_lines(*fd)) report += fmt::format("\nLines: {}", *lines);
        }
    }
    report += "\nModified: " + utc_text(st.st_mtim.tv_sec);
    // Tests the write bits of owner, group and others together: 0444 gives yes, 0644 does not,
    // whoever runs the program.
    if ((st.st_mode & 0222) == 0) report += "\nReadonly: yes";
    return report;
}

std::shared_ptr<Tool> make_file_info_tool() {
    return make_builtin_tool(
        "file_info",
        "Get file or directory metadata: size, line count, last modified time, file type. Use this instead of "
        "run_python for basic file information.",
        [] { return object_schema({{"path", "string", "File or directory path"}}, {"path"}); },
        on_workspace<file_info_tool>);
}

}  // namespace velsor::ai::tools
