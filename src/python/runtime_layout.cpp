/*
 * Works out where the runtime sits on disk and which archive it comes from. Address and digest
 * start from build settings, and the address is put together from base, release date and version.
 * Whether Python is installed is asked of the disk afresh on each call.
 */
#include "python/runtime_layout.hpp"

#include "util/build_switches.hpp"
#include "util/data_dir.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#ifndef VELSOR_PYTHON_BASE_URL
#define VELSOR_PYTHON_BASE_URL ""
#endif
#ifndef VELSOR_PYTHON_SHA256
#define VELSOR_PYTHON_SHA256 ""
#endif

namespace velsor::python {

// product_dir() makes the folder owner-only when it is missing.
RuntimeLayout RuntimeLayout::for_program_folder() { return RuntimeLayout{product_dir()}; }

// Trailing slashes go so that the join has exactly one: "mirror//" gives
// "mirror/20241219/cpython-3.12.8+20241219-" and the fixed rest.
std::string python_download_url(std::string_view base) {
    std::string trimmed(base);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return fmt::format("{}/{}/cpython-{}+{}-x86_64-unknown-linux-gnu-install_only.tar.gz", trimmed,
                       kPythonReleaseDate, kPythonVersion, kPythonReleaseDate);
}

RuntimeSource RuntimeSource::from_build_settings() {
    std::string base = VELSOR_PYTHON_BASE_URL;
    std::string digest = VELSOR_PYTHON_SHA256;
    // An empty address override is ignored, whereas an empty digest override is taken and makes
    // verification fail.
    if (const char* aimed = build::test_override("VELSOR_PYTHON_BASE_URL"); aimed && *aimed) base = aimed;
    if (const char* pinned = build::test_override("VELSOR_PYTHON_SHA256"); pinned) digest = pinned;
    return RuntimeSource{python_download_url(base), digest};
}

std::optional<std::filesystem::path> find_python_exe(const RuntimeLayout& layout) {
    auto exe = layout.executable();
    struct stat info;
    // stat follows links, so a python3 link whose target is gone counts as absent.
    if (::stat(exe.c_str(), &info) != 0) return std::nullopt;
    return exe;
}

std::optional<std::filesystem::path> find_python_exe() { return find_python_exe(RuntimeLayout::for_program_folder()); }

bool python_installed(const RuntimeLayout& layout) { return find_python_exe(layout).has_value(); }

}  // namespace velsor::python
