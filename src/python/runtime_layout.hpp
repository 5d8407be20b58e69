#pragma once
// Where the standalone Python runtime lives, where it comes from, and the
// bounds of its installation.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velsor::python {

inline constexpr std::string_view kPythonVersion = "3.12.8";
inline constexpr std::string_view kPythonReleaseDate = "20241219";

// The files of one installation, all inside the program folder V.
struct RuntimeLayout {
    std::filesystem::path program_dir;  // V

    std::filesystem::path runtime_dir() const { return program_dir / "python-standalone"; }
    std::filesystem::path executable() const { return runtime_dir() / "bin" / "python3"; }
    std::filesystem::path archive() const { return program_dir / "python-download.tar.gz"; }
    // Written once pip has installed the packages: a runtime without it is
    // given the packages at the next preload.
    std::filesystem::path packages_marker() const { return runtime_dir() / ".packages-installed"; }

    // data_dir()/velsor (created owner-only when missing).
    static RuntimeLayout for_program_folder();
};

// The pinned archive: its address and the SHA-256 digest it must have.
struct RuntimeSource {
    std::string url;
    std::string sha256;  // lower-case hex; empty fails verification

    // The build's settings (VELSOR_PYTHON_BASE_URL, VELSOR_PYTHON_SHA256); only
    // a test build lets the environment variables of the same names replace them.
    static RuntimeSource from_build_settings();
};

// base/date/cpython-{version}+{date}-x86_64-unknown-linux-gnu-install_only.tar.gz
std::string python_download_url(std::string_view base);

struct InstallLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    // The download ends when fewer than this many bytes a second arrive for `slow_time`.
    long slow_bytes_per_second = 1024;
    std::chrono::seconds slow_time{60};
    size_t max_download = size_t{512} << 20;
    uint64_t max_unpacked = uint64_t{1} << 30;
    size_t max_entries = 200'000;
    std::chrono::milliseconds pip_time{std::chrono::minutes(20)};
};

// The executable's path when some entry exists there (a failed look-up counts as absent).
std::optional<std::filesystem::path> find_python_exe(const RuntimeLayout& layout);
std::optional<std::filesystem::path> find_python_exe();
bool python_installed(const RuntimeLayout& layout);

}  // namespace velsor::python
