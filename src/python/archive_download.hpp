#pragma once
// Fetching the runtime archive: the body goes to the file piece by piece as it
// arrives; its SHA-256 digest (util/digest.hpp) is taken from what landed on disk.

#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace velsor::python {

struct InstallLimits;

struct DownloadFailure {
    enum class Stage {
        Request,       // "Download failed: {}" (no answer, or an answer that is not 2xx)
        CreateFile,    // "Failed to create temp file: {}"
        Write,         // "Write failed: {}"
        Interrupted,   // "Download interrupted: {}"
    };
    Stage stage;
    std::string text;  // the whole text, prefix included
};

// Called after every piece written, with the bytes so far and the declared
// length (0 when the answer declared none).
using DownloadProgress = std::function<void(uint64_t received, uint64_t total)>;

// GET `url` (redirects over http and https followed) into `archive`, which is
// created (or truncated) only once a 2xx answer has begun.
std::expected<void, DownloadFailure> download_archive(const std::string& url, const std::filesystem::path& archive,
                                                      const InstallLimits& limits, const DownloadProgress& progress,
                                                      const std::function<bool()>& cancelled);

}  // namespace velsor::python
