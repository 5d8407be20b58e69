#pragma once
// Installing the standalone Python runtime: download, verification, safe
// unpacking, the packages through pip, and "python-setup-progress" all along.

#include "python/runtime_layout.hpp"
#include "util/result.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velsor::shell {
class Shell;
}

namespace velsor::python {

// The packages pip installs, in this order.
inline constexpr std::string_view kPackages[] = {"numpy", "matplotlib", "pandas", "scipy",
                                                 "sympy", "Pillow",     "openpyxl", "seaborn"};

inline constexpr std::string_view kSetupInProgress = "Python environment setup already in progress";

// Everything one installation works with; the commands build it from the
// program folder and the build's settings, tests from their own.
struct SetupPlan {
    RuntimeLayout layout;
    RuntimeSource source;
    InstallLimits limits;
    // Looked at while downloading and while pip runs; true ends the installation.
    std::function<bool()> cancelled;

    static SetupPlan standard();
};

// "python-setup-progress" {status, progress, message}; a failure to emit is ignored.
void emit_python_setup_progress(shell::Shell& shell, std::string_view status, double progress,
                                std::string_view message);

// True from the moment one installation takes the process-wide flag until it ends.
bool setup_in_progress();

// The whole installation, under the process-wide flag (a second caller is
// refused at once with kSetupInProgress); callers test for the runtime first.
// Every other failure emits "error" at the last progress reached. Gives the
// executable's path.
Result<std::filesystem::path> install_python_runtime(shell::Shell& shell, const SetupPlan& plan);

// The staging folders ("python-staging-*") that no set-up holds any more, left
// by one that was killed, each an unpacked runtime: removed, under the same
// flag (nothing is done while a set-up runs). A runtime that was moved aside
// into one for the swap and never replaced is moved back first. The number
// of folders removed.
size_t remove_stale_staging(const RuntimeLayout& layout);

// The packages alone, under the same flag, for a runtime whose earlier pip run
// failed (events from 0.8).
Result<std::filesystem::path> install_python_packages(shell::Shell& shell, const SetupPlan& plan);

}  // namespace velsor::python
