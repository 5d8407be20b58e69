/*
 * Lists, reads and deletes the session logs of one folder. Listing walks the folder, removes
 * outdated files, reads the rest whole to fill an entry from each header, then sorts and trims the
 * result. Reading and deletion start from a file name given by the caller, and existing_log must
 * accept it before either touches the file. Nothing is kept between calls, so each one sees the
 * folder as it is at that moment.
 */
#include "terminal/terminal_logs.hpp"

#include "util/os_error.hpp"
#include "util/text_case.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velsor::terminal {
namespace {

// The whole file without following a final link; the log folder holds files
// only. A log holds whatever the programs printed, so bytes that are not UTF-8
// are shown as U+FFFD rather than costing the reader the whole log.
Result<std::string> read_log_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(io_error_text(errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            int error = errno;
            ::close(fd);
            return fail(io_error_text(error));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!utf8::is_valid(text)) return utf8::lossy(text);
    return text;
}

// Fills the fields whose prefix it finds and leaves the others as they were, so an empty or
// foreign file gives blank fields and no error.
void read_header(std::string_view text, TerminalLogEntry& entry) {
    struct Field {
        std::string_view prefix;
        std::string TerminalLogEntry::*member;
    };
    static constexpr Field fields[] = {{"# session: ", &TerminalLogEntry::session_id},
                                       {"# started: ", &TerminalLogEntry::started},
                                       {"# provider: ", &TerminalLogEntry::provider},
                                       {"# cwd: ", &TerminalLogEntry::cwd}};
    size_t at = 0;
    // SessionLogger::open writes five header lines and a blank one, so stopping after six keeps a
    // "# cwd: " printed later by a program from replacing the real one. at may equal the size
    // after a final line feed, which gives an empty line; beyond the size, substr would throw.
    for (int line_number = 0; line_number < 6 && at <= text.size(); ++line_number) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        for (const auto& f : fields)
            if (line.starts_with(f.prefix)) entry.*f.member = std::string(line.substr(f.prefix.size()));
        // A last line without a line feed has been read up to the end of the text, and nothing
        // follows it.
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
}

Result<std::filesystem::path> existing_log(const std::filesystem::path& folder, const std::string& filename) {
    // The name is judged before a path is built from it, so a refused name never reaches the file
    // system.
    if (!is_valid_log_name(filename)) return fail("Invalid filename");
    auto path = folder / filename;
    struct stat st{};
    // lstat looks at the entry itself: a link counts as present even with its target gone.
    // read_log_file then refuses to open it, while deletion removes the link and not its target.
    if (::lstat(path.c_str(), &st) != 0) return fail("Log not found");
    return path;
}

}  // namespace

nlohmann::ordered_json to_json(const TerminalLogEntry& e) {
    // Each inner pair begins with a string, which makes nlohmann build an object from this list
    // and not an array.
    return {{"filename", e.filename}, {"session_id", e.session_id}, {"started", e.started}, {"provider", e.provider},
            {"cwd", e.cwd},           {"size_bytes", e.size_bytes}, {"recovered", e.recovered}};
}

std::vector<TerminalLogEntry> list_terminal_logs(const std::filesystem::path& folder, SystemTime now,
                                                 const std::set<std::filesystem::path>& live) {
    std::vector<TerminalLogEntry> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A folder that does not exist yet ends here with an empty list.
    if (ec) return entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        if (path.extension() != ".log") continue;
        struct stat st{};
        // The file may vanish between the directory read and this call; it is then left out.
        if (::stat(path.c_str(), &st) != 0) continue;
        // The cast is needed where the system clock's unit is coarser than a nanosecond.
        auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // A log of exactly 259,200 seconds stays. live protects a session that has printed nothing
        // for days; it is compared by path text, so folder must be spelt as it is in those paths.
        if (now - modified > std::chrono::seconds(kLogRetentionSeconds) && !live.contains(path)) {
            ::unlink(path.c_str());
            continue;
        }
        TerminalLogEntry entry;
        // A log that cannot be read is still listed, with blank fields and marked as recovered,
        // because empty text holds no closing line.
        std::string text = read_log_file(path).value_or("");
        entry.recovered = text.find("# closed:") == std::string::npos;
        read_header(text, entry);
        entry.filename = utf8::lossy(path.filename().string());
        // The size on disk, which can differ from the length of the text: a byte replaced by
        // U+FFFD takes three bytes there.
        entry.size_bytes = static_cast<uint64_t>(st.st_size);
        entries.push_back(std::move(entry));
    }
    // Comparing text gives time order because rfc3339_utc writes UTC with fixed widths, largest
    // unit first. Fractions fit in too: "+" sorts before "." and the digits, so 13+00:00 comes
    // before 13.500+00:00. Entries without a start time go last.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TerminalLogEntry& a, const TerminalLogEntry& b) { return a.started > b.started; });
    // Cut only after sorting, so the newest 50 remain; the files of the others stay on disk.
    if (entries.size() > kMaxListedLogs) entries.resize(kMaxListedLogs);
    return entries;
}

bool is_valid_log_name(std::string_view name) {
    return name.size() > 3 && name.ends_with(".log") && letters_numbers_or(name, "-._");
}

Result<std::string> read_terminal_log(const std::filesystem::path& folder, const std::string& filename) {
    auto path = VELSOR_TRY(existing_log(folder, filename));
    return strip_escape_sequences(VELSOR_TRY(read_log_file(path)));
}

Status delete_terminal_log(const std::filesystem::path& folder, const std::string& filename) {
    auto path = VELSOR_TRY(existing_log(folder, filename));
    // Removing a name needs no write permission on the file itself: closed, read-only logs go too.
    if (::unlink(path.c_str()) != 0) return fail(io_error_text(errno));
    return {};
}

std::string strip_escape_sequences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\x1b') {
            out += text[i++];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            // For ESC "[1;31mred", j passes "1;31" and stops at "m", and copying resumes at "red".
            // A sequence with no letter before the end of the text takes everything after it
            // along.
            size_t j = i + 2;
            auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
            while (j < text.size() && !letter(text[j])) ++j;
            i = j < text.size() ? j + 1 : text.size();
        } else {
            // Only the ESC goes, so ESC "(B" leaves "(B" in the text.
            ++i;
        }
    }
    return out;
}

}  // namespace velsor::terminal
