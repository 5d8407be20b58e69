// read_file, get_file_encoding, read_file_binary, read_file_lines, get_file_size,
// save_file, write_file.

#include "fs/file_io.hpp"
#include "fs/file_replace.hpp"
#include "fs/fs_commands.hpp"
#include "util/text_lines.hpp"
#include "fs/path_guard.hpp"
#include "fs/text_decoding.hpp"
#include "util/file_writer.hpp"
#include "util/unique_fd.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velsor::fs {
namespace {

// The checks every reading command makes before touching the content.
Result<std::filesystem::path> readable_file(const std::string& text, const char* too_large) {
    auto path = VELSOR_TRY(resolve_user_path(text));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("Not a valid file");
    if (static_cast<uint64_t>(st.st_size) > kFileReadLimit) return fail(too_large);
    return path;
}

Result<std::string> read_limited(const std::filesystem::path& path, const char* too_large) {
    auto bytes = read_guarded_file(path, too_large);
    if (!bytes) {
        if (bytes.error() == too_large) return fail(too_large);
        return fail("Cannot read file: " + bytes.error());
    }
    return std::move(*bytes);
}

// The editor is handed a file's text without its UTF-8 byte-order mark (what
// Windows tools write); its save puts the mark back, as it keeps line endings.
bool starts_with_utf8_mark(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    char head[3];
    return fd && ::pread(fd.get(), head, sizeof head, 0) == 3 && std::string_view(head, 3) == kUtf8Mark;
}

}  // namespace

Result<Json> read_file(const std::string& path_text_in) {
    constexpr const char* too_large = kFileTooLarge;
    auto path = VELSOR_TRY(readable_file(path_text_in, too_large));
    auto bytes = VELSOR_TRY(read_limited(path, too_large));
    return Json(decode_text(std::move(bytes)));
}

Result<Json> get_file_encoding(const std::string& path_text_in) {
    constexpr const char* too_large = kFileTooLarge;
    auto path = VELSOR_TRY(readable_file(path_text_in, too_large));
    auto bytes = VELSOR_TRY(read_limited(path, too_large));
    const DecodedText decoded = decode_file_text(std::move(bytes));
    Json record = Json::object();
    record["encoding"] = decoded.encoding;
    record["guessed"] = decoded.guessed;
    record["replaced"] = decoded.replaced;
    return record;
}

Result<Json> read_file_binary(const std::string& path_text_in) {
    constexpr const char* too_large = kFileTooLarge;
    auto path = VELSOR_TRY(readable_file(path_text_in, too_large));
    auto bytes = VELSOR_TRY(read_limited(path, too_large));
    Json array = Json::array();
    auto& numbers = array.get_ref<Json::array_t&>();
    numbers.reserve(bytes.size());
    for (unsigned char byte : bytes) numbers.emplace_back(static_cast<uint64_t>(byte));
    return array;
}

Result<Json> read_file_lines(const std::string& path_text_in, uint32_t line, std::optional<uint32_t> context) {
    constexpr const char* too_large = "File too large for preview";
    auto path = VELSOR_TRY(readable_file(path_text_in, too_large));
    auto bytes = VELSOR_TRY(read_limited(path, too_large));
    const std::string text = decode_text(std::move(bytes));
    const auto lines = split_file_lines(text);
    if (lines.empty()) return Json("");
    const uint64_t n = lines.size();
    const uint64_t centre = line == 0 ? 0 : std::min<uint64_t>(line - 1, n - 1);
    const uint64_t c = context.value_or(3);
    const uint64_t first = centre >= c ? centre - c : 0;
    const uint64_t end = std::min<uint64_t>(n, centre + c + 1);
    std::string out;
    for (uint64_t i = first; i < end; ++i) fmt::format_to(std::back_inserter(out), "{:>4} | {}\n", i + 1, lines[i]);
    return Json(std::move(out));
}

Result<Json> get_file_size(const std::string& path_text_in) {
    auto path = VELSOR_TRY(resolve_user_path(path_text_in));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail("Cannot read file info: " + io_error_text(errno));
    return Json(static_cast<uint64_t>(st.st_size));
}

namespace {

// Null for a file replaced by a whole new copy; else why and where it was written in place.
Json in_place_answer(InPlace in_place, const std::filesystem::path& path) {
    if (in_place == InPlace::No) return Json(nullptr);
    Json told = Json::object();
    told["written_in_place"] = in_place == InPlace::OtherNames ? "other_names" : "folder_refuses";
    told["folder"] = path.parent_path().string();
    return told;
}

}  // namespace

Result<Json> save_file(const std::string& path_text_in, const std::string& content,
                       const std::filesystem::path& history) {
    // The resolved path is canonical, so a link was followed to the real file
    // and the guard saw where the bytes will land.
    auto path = VELSOR_TRY(resolve_user_path(path_text_in));
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return fail(std::string(kSaveFileGone));
        return fail("Save failed: " + io_error_text(errno));
    }
    if (!S_ISREG(st.st_mode)) return fail("Not a valid file");
    const bool marked = starts_with_utf8_mark(path) && !content.starts_with(kUtf8Mark);
    const std::string bytes = marked ? std::string(kUtf8Mark) + content : content;

    // A file with other names, or in a folder that takes no new file, is
    // written in place once its old text is in the version history.
    auto written = replace_file(path, bytes, history);
    if (!written) return fail("Save failed: " + written.error().text);
    return in_place_answer(*written, path);
}

Result<Json> write_file(const std::string& path_text_in, const std::vector<uint8_t>& contents,
                        const std::filesystem::path& history) {
    if (has_nul(path_text_in)) return fail(kNulPathError);
    auto parent = parent_of(path_text_in);
    if (!parent) return fail("Invalid path");
    auto canonical_parent = canonicalize(*parent);
    if (!canonical_parent) return fail("Cannot access path");
    auto name = final_name_of(path_text_in);
    if (!name) return fail("Invalid filename");
    std::filesystem::path target = *canonical_parent / *name;
    if (is_sensitive_path(target) || goes_by_sensitive_name(path_text_in)) return fail("Permission denied");

    // A final link is written through to its target, which must pass the
    // guard as well; the link itself stays as it is.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        auto real = canonicalize(target);
        if (!real) return fail("Write failed: " + io_error_text(errno ? errno : ENOENT));
        if (is_sensitive_path(*real)) return fail("Permission denied");
        target = std::move(*real);
    }
    std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
    auto written = replace_file(target, bytes, history);
    if (!written) return fail("Write failed: " + written.error().text);
    return in_place_answer(*written, target);
}

}  // namespace velsor::fs
