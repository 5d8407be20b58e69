#include "ai/engine/transcript.hpp"

#include "lib/data_dir.hpp"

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

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// Creates `path` exclusively with owner-only access and writes all of `text`.
bool write_new_file(const std::filesystem::path& path, const std::string& text, int& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string sanitize_name_limited(std::string_view text, size_t limit) {
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < text.size() && characters < limit; ++characters) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        out += keep ? static_cast<char>(c) : '_';
        i += std::min(sequence_length(c), text.size() - i);
    }
    return out;
}

std::filesystem::path transcripts_dir() { return product_dir() / "transcripts"; }

std::filesystem::path save_transcript_task(const std::filesystem::path& folder, const std::string& session_id,
                                           const std::vector<ChatMessage>& messages,
                                           std::chrono::system_clock::time_point now) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        report("failed to create dir", ec.message());
        return {};
    }
    ::chmod(folder.c_str(), 0700);

    auto cutoff = std::filesystem::file_time_type::clock::now() - kTranscriptAge;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        auto written = it->last_write_time(entry_ec);
        if (entry_ec || written >= cutoff) continue;
        if (!it->is_directory(entry_ec)) std::filesystem::remove(it->path(), entry_ec);
    }

    std::string text;
    try {
        text = to_text(messages);
    } catch (const std::exception& e) {
        report("failed to serialize", e.what());
        return {};
    }

    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &utc);
    std::string stem = fmt::format("{}_{}", stamp, sanitize_name_limited(session_id, 32));
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path path = folder / (attempt == 0 ? stem + ".json" : fmt::format("{}_{}.json", stem, attempt));
        int error = 0;
        if (write_new_file(path, text, error)) return path;
        if (error != EEXIST || attempt >= 1000) {
            report("failed to write", std::strerror(error));
            return {};
        }
    }
}

}  // namespace velsor::ai
