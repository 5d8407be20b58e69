/*
 * Renames an unreadable file to a free name beside it, reports the outcome on standard error and
 * records the moves that succeeded. The reason loses its quoted file content before it is printed.
 * The record and the one listener share a mutex held only while they are read or changed, so the
 * listener runs outside it.
 */
#include "util/set_aside.hpp"

#include "util/time_text.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

namespace velsor {
namespace {

namespace fs = std::filesystem;

struct Moves {
    std::mutex mutex;
    std::vector<SetAsideFile> done;
    std::function<void(const SetAsideFile&)> listener;
};

Moves& moves() {
    static Moves instance;
    return instance;
}

// The JSON parser quotes the text it stopped at; the file may hold secrets,
// so the log line keeps only what went wrong and where.
std::string without_quoted_text(std::string_view why) {
    constexpr std::string_view kQuote = "; last read: '";
    const size_t from = why.find(kQuote);
    if (from == std::string_view::npos) return std::string(why);
    // Searched from the end, since the quoted text may hold the same words.
    size_t to = why.rfind("'; expected");
    if (to == std::string_view::npos || to < from) to = why.rfind("' at line");
    // With no closing quote to be found, everything from the opening one on is dropped rather than
    // printed.
    if (to == std::string_view::npos || to < from + kQuote.size() - 1) return std::string(why.substr(0, from));
    // "x; last read: 'abc'; expected y" becomes "x; expected y".
    return std::string(why.substr(0, from)).append(why.substr(to + 1));
}

}  // namespace

Result<fs::path> set_aside_unreadable(const fs::path& file, std::string_view reason, std::string_view tag,
                                      std::chrono::system_clock::time_point now) {
    const std::string why = without_quoted_text(reason);
    const std::string stamp = utc_file_stamp(now);
    fs::path aside = file;
    aside += ".corrupt-" + stamp;
    std::error_code ec;
    // A second damaged file within the same second must not replace the first.
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        // Built from the original name each time, so the suffixes do not pile up.
        aside = file;
        aside += fmt::format(".corrupt-{}-{}", stamp, n);
    }
    fs::rename(file, aside, ec);
    if (ec) {
        std::fprintf(stderr, "[%.*s] %s could not be read (%s) nor set aside: %s\n", int(tag.size()), tag.data(),
                     file.c_str(), why.c_str(), ec.message().c_str());
        return fail(ec.message());
    }
    std::fprintf(stderr, "[%.*s] %s could not be read (%s); it was set aside as %s\n", int(tag.size()), tag.data(),
                 file.c_str(), why.c_str(), aside.c_str());
    SetAsideFile moved{file, aside};
    std::function<void(const SetAsideFile&)> listener;
    {
        std::lock_guard lock(moves().mutex);
        moves().done.push_back(moved);
        // Copied to be called after the lock is gone: a listener that calls set_aside_files()
        // would otherwise wait for a mutex its own thread holds.
        listener = moves().listener;
    }
    if (listener) listener(moved);
    return aside;
}

std::vector<SetAsideFile> set_aside_files() {
    std::lock_guard lock(moves().mutex);
    return moves().done;
}

void on_file_set_aside(std::function<void(const SetAsideFile&)> listener) {
    std::lock_guard lock(moves().mutex);
    // Replaces any earlier listener; moves already recorded are not replayed to it.
    moves().listener = std::move(listener);
}

}  // namespace velsor
