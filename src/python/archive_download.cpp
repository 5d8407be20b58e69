/*
 * Streams one HTTP GET straight into a file. http::stream drives two callbacks: the head callback
 * checks the status and opens the file, the body callback appends each piece and reports progress.
 * They share the locals of download_archive and park their own failures in `local`, since
 * returning false only ends the exchange. The checks after the stream sort the outcome into a
 * stage.
 */
#include "python/archive_download.hpp"

#include "python/runtime_layout.hpp"
#include "util/file_writer.hpp"
#include "util/http/http_client.hpp"
#include "util/unique_fd.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace velsor::python {
namespace {

std::unexpected<DownloadFailure> failure(DownloadFailure::Stage stage, std::string text) {
    return std::unexpected(DownloadFailure{stage, std::move(text)});
}

// Zero stands for a missing and for an unusable length. The whole value must parse: "1024" gives
// 1024, while "12ab" or a number beyond 64 bits gives 0, and the completeness check is then
// skipped.
uint64_t declared_length(const http::ResponseHead& head) {
    auto value = head.header("Content-Length");
    uint64_t length = 0;
    if (!value) return 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (error != std::errc() || end != value->data() + value->size()) return 0;
    return length;
}

}  // namespace

std::expected<void, DownloadFailure> download_archive(const std::string& url, const std::filesystem::path& archive,
                                                      const InstallLimits& limits, const DownloadProgress& progress,
                                                      const std::function<bool()>& cancelled) {
    http::Request request;
    request.url = url;
    request.redirects = http::Redirects::Any;
    request.limits.connect = limits.connect;
    request.limits.low_speed = http::LowSpeed{limits.slow_bytes_per_second, limits.slow_time};
    request.limits.max_body = limits.max_download;
    request.cancelled = cancelled;

    UniqueFd file;
    std::optional<DownloadFailure> local;  // a failure of ours that ended the exchange
    uint64_t received = 0, total = 0;
    long status = 0;

    http::StreamHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) {
        status = head.status;
        if (status < 200 || status > 299) return false;
        total = declared_length(head);
        // O_TRUNC drops the bytes of an earlier attempt, so nothing is resumed; O_NOFOLLOW makes
        // the open fail when the archive's name is a symbolic link.
        file.reset(::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.get() < 0) {
            local = DownloadFailure{DownloadFailure::Stage::CreateFile,
                                    fmt::format("Failed to create temp file: {}", std::strerror(errno))};
            return false;
        }
        return true;
    };
    handlers.on_body = [&](std::string_view piece) {
        if (int error = write_all(file.get(), piece)) {
            local = DownloadFailure{DownloadFailure::Stage::Write, fmt::format("Write failed: {}", std::strerror(error))};
            return false;
        }
        received += piece.size();
        if (progress) progress(received, total);
        return true;
    };

    auto head = http::stream(request, handlers);
    // Looked at before `head`, because a failure kept by a callback names the cause more exactly
    // than the ended exchange can.
    if (local) return std::unexpected(std::move(*local));
    if (!head) {
        // Without an open file no 2xx body had begun, so the request itself failed; otherwise the
        // body was cut off.
        if (file.get() < 0) return failure(DownloadFailure::Stage::Request, "Download failed: " + head.error().message);
        return failure(DownloadFailure::Stage::Interrupted, "Download interrupted: " + head.error().message);
    }
    if (status < 200 || status > 299) {
        return failure(DownloadFailure::Stage::Request, "Download failed: HTTP " + http::status_text(status));
    }
    // An answer that declared its length and ended short is a broken download too.
    if (total != 0 && received != total) {
        return failure(DownloadFailure::Stage::Interrupted,
                       fmt::format("Download interrupted: received {} of {} bytes", received, total));
    }
    // A delayed write error may show only here. release() gives up ownership, so the descriptor is
    // not closed a second time.
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
        return failure(DownloadFailure::Stage::Write, fmt::format("Write failed: {}", std::strerror(errno)));
    }
    return {};
}

}  // namespace velsor::python
