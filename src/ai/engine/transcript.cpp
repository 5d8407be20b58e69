/*
 * Saves a chat's messages as a new JSON file in a folder that only its owner can open. Each save
 * first prunes old files, so no separate clean-up is needed, and trouble while pruning does not
 * stop the save. Serialising comes before the file is created, so a chat that cannot be serialised
 * leaves no empty file behind.
 */
#include "ai/engine/transcript.hpp"

#include "util/data_dir.hpp"
#include "util/file_writer.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velsor::ai {
namespace {

constexpr std::chrono::seconds kTranscriptAge{604'800};

void report(const char* what, const std::string& cause) {
    std::fprintf(stderr, "[ai:transcript] %s: %s\n", what, cause.c_str());
}

}  // namespace

std::string sanitize_name_limited(std::string_view text, size_t limit) {
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < text.size() && characters < limit; ++characters) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        out += keep ? static_cast<char>(c) : '_';
        // Steps over a whole UTF-8 character, so "é" gives one "_" and not two. The minimum keeps
        // a character cut off at the end from leading past the text.
        i += std::min(utf8::sequence_length(c), text.size() - i);
    }
    return out;
}

std::filesystem::path transcripts_dir() { return product_dir() / "transcripts"; }

Result<std::filesystem::path> save_transcript_task(const std::filesystem::path& folder, const std::string& session_id,
                                                   const std::vector<ChatMessage>& messages,
                                                   std::chrono::system_clock::time_point now) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        report("failed to create dir", ec.message());
        return fail(ec.message());
    }
    ::chmod(folder.c_str(), 0700);

    // File times have a clock of their own, so the cutoff is taken from that clock; "now" serves
    // only for the name.
    auto cutoff = std::filesystem::file_time_type::clock::now() - kTranscriptAge;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        auto written = it->last_write_time(entry_ec);
        // An entry whose time cannot be read is kept.
        if (entry_ec || written >= cutoff) continue;
        if (!it->is_directory(entry_ec)) std::filesystem::remove(it->path(), entry_ec);
    }

    std::string text;
    try {
        text = to_text(messages);
    } catch (const std::exception& e) {
        report("failed to serialize", e.what());
        return fail(std::string(e.what()));
    }

    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &utc);
    // Only letters, digits, "-" and "_" are left of the session id, so it cannot add a path
    // separator: "chat/7" becomes "chat_7".
    std::string stem = fmt::format("{}_{}", stamp, sanitize_name_limited(session_id, 32));
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path path = folder / (attempt == 0 ? stem + ".json" : fmt::format("{}_{}.json", stem, attempt));
        auto written = write_new_file(path, text, 0600);
        if (written) return path;
        // Only a taken name leads to another try; any other error ends at once, and so does a
        // clash at "_1000".
        if (written.error().error_number != EEXIST || attempt >= 1000) {
            report("failed to write", written.error().text());
            return fail(written.error().text());
        }
    }
}

}  // namespace velsor::ai
