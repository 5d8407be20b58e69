/*
 * Installs the Python runtime in a fixed order: download, digest check, unpacking into a staging
 * folder, swap into place, then pip for the packages. Installation carries the steps and turns
 * their failures into a progress event plus an error result. One flag lets a single installation
 * or clean-up run at a time in this process; a locked owner file tells other processes that a
 * staging folder is in use. A later clean-up also puts back an old runtime stranded by an
 * interrupted swap.
 */
#include "python/runtime_setup.hpp"

#include "python/archive_download.hpp"
#include "python/safe_unpack.hpp"
#include "shell/shell.hpp"
#include "util/digest.hpp"
#include "util/file_writer.hpp"
#include "util/process.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace velsor::python {
namespace {

namespace stdfs = std::filesystem;

constexpr size_t kPipOutputCap = 1 << 20;

std::atomic<bool> g_setup_in_progress{false};

// Holds the flag for one installation and gives it back however that ends.
class SetupFlag {
public:
    // exchange returns the old value, so of two threads arriving together exactly one sees false
    // and becomes the holder.
    SetupFlag() : m_held(!g_setup_in_progress.exchange(true)) {}
    ~SetupFlag() {
        // An object that did not get the flag must leave it alone: it belongs to the installation
        // still running.
        if (m_held) g_setup_in_progress.store(false);
    }
    SetupFlag(const SetupFlag&) = delete;
    SetupFlag& operator=(const SetupFlag&) = delete;
    bool held() const { return m_held; }

private:
    bool m_held;
};

constexpr std::string_view kStagingPrefix = "python-staging-";
// Held (flock) by the set-up that made its staging folder, for as long as it works there.
constexpr std::string_view kStagingOwner = ".owner";
// A staging folder without an owner file was left by an older version, or is
// being made this moment: only an old one is taken for left over.
constexpr auto kOwnerlessAge = std::chrono::hours(1);

// The staging folder's owner file, locked, or an empty handle when it cannot be made.
UniqueFd hold_staging(const stdfs::path& staging) {
    // The lock lives as long as the open file, so it also ends when the process is killed and a
    // dead set-up never looks busy. O_CLOEXEC keeps a program started meanwhile from carrying the
    // lock on.
    UniqueFd owner(::open((staging / kStagingOwner).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (owner && ::flock(owner.get(), LOCK_EX) != 0) owner.reset();
    return owner;
}

bool staging_left_over(const stdfs::path& staging) {
    UniqueFd owner(::open((staging / kStagingOwner).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (owner) return ::flock(owner.get(), LOCK_EX | LOCK_NB) == 0;  // no set-up holds it
    struct stat st;
    // Reached when no owner file could be opened. The folder's last change then decides: one
    // changed 59 minutes ago stays, one changed 61 minutes ago is left over.
    if (::lstat(staging.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const auto made = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    return std::chrono::system_clock::now() - made > kOwnerlessAge;
}

// Whole units of 1024 * 1024 bytes: 157286400 comes out as "150".
std::string mebibytes(uint64_t bytes) { return fmt::format("{:.0f}", static_cast<double>(bytes) / 1048576.0); }

// One installation's way through the steps, remembering the progress shown
// last so that a failure can be shown where the box stands.
class Installation {
public:
    // Only references are kept, so shell and plan must outlive the object.
    Installation(shell::Shell& shell, const SetupPlan& plan) : m_shell(shell), m_plan(plan) {}

    // The download's archive (up to hundreds of MiB) goes however set-up ends.
    Result<stdfs::path> run_all() {
        auto installed = run_steps();
        std::error_code ec;
        // The error code is dropped: a failed deletion does not change the outcome of the set-up.
        stdfs::remove(m_plan.layout.archive(), ec);
        return installed;
    }

    Result<stdfs::path> run_steps() {
        const RuntimeLayout& layout = m_plan.layout;
        std::error_code ec;
        stdfs::create_directories(layout.program_dir, ec);
        if (ec) return failed("Failed to create directory: " + ec.message());

        report("downloading", 0.0, "Downloading Python runtime...");
        auto downloaded = download_archive(
            m_plan.source.url, layout.archive(), m_plan.limits,
            [this](uint64_t received, uint64_t total) {
                if (total == 0) return;
                // The download fills the first 0.7 of the bar: 50 of 100 MiB gives 0.35.
                report("downloading", static_cast<double>(received) / static_cast<double>(total) * 0.7,
                       fmt::format("Downloading Python runtime... {}MB / {}MB", mebibytes(received), mebibytes(total)));
            },
            m_plan.cancelled);
        if (!downloaded) return failed(downloaded.error().text);

        // Must stay ahead of unpack(), or libarchive would parse bytes whose digest nobody has
        // compared. Both steps report their own failures, so here the error is only passed on.
        VELSOR_TRY(verify_archive());
        report("extracting", 0.7, "Extracting Python runtime...");
        VELSOR_TRY(unpack());
        report("extracting", 0.8, "Extraction complete");
        return install_packages();
    }

    // Also entered directly by install_python_packages for a runtime already in place, so it
    // checks for the executable itself.
    Result<stdfs::path> install_packages() {
        report("installing_packages", 0.8, "Installing scientific packages...");
        const RuntimeLayout& layout = m_plan.layout;
        if (!find_python_exe(layout)) return failed("Python executable not found after extraction", 0.8);

        process::Command pip;
        pip.program = layout.executable().string();
        // Running pip as a module of the runtime's own interpreter makes the packages land in that
        // runtime.
        pip.args = {"-m", "pip", "install", "--no-warn-script-location"};
        for (auto package : kPackages) pip.args.emplace_back(package);
        // A PYTHONHOME or PYTHONPATH of another Python would send pip into that one.
        pip.env_remove = {"PYTHONHOME", "PYTHONPATH"};
        pip.output_cap = kPipOutputCap;
        pip.cancelled = m_plan.cancelled;
        auto ran = process::run(pip, m_plan.limits.pip_time);
        if (!ran) {
            // Not through failed(), because the event and the returned error are worded
            // differently here.
            report("error", 0.85, "Package install failed: " + ran.error().message);
            return fail("pip install failed: " + ran.error().message);
        }
        if (ran->timed_out) {
            return failed(fmt::format("pip install failed: no result within {} minutes",
                                      std::chrono::duration_cast<std::chrono::minutes>(m_plan.limits.pip_time).count()),
                          0.9);
        }
        if (ran->cancelled) return failed("pip install failed: cancelled", 0.9);
        if (ran->exit_code != 0) {
            std::string cause = utf8::lossy(ran->stderr_bytes);
            // A pip that fails without a word on stderr still yields a cause, its exit code.
            if (cause.empty()) cause = fmt::format("exit code {}", ran->exit_code);
            return failed("pip install failed: " + cause, 0.9);
        }
        (void)write_new_file(layout.packages_marker(), "", 0600);
        report("done", 1.0, "Python environment ready");
        return layout.executable();
    }

private:
    void report(std::string_view status, double progress, std::string_view message) {
        m_progress = progress;
        emit_python_setup_progress(m_shell, status, progress, message);
    }

    std::unexpected<std::string> failed(std::string text, std::optional<double> progress = std::nullopt) {
        // Without a given value the bar stays where it was: a download that breaks at 0.35 shows
        // its error at 0.35. The text is shown before it is moved away.
        report("error", progress.value_or(m_progress), text);
        return fail(std::move(text));
    }

    Status verify_archive() {
        const std::string& expected = m_plan.source.sha256;
        if (expected.empty()) {
            return failed("Archive verification failed: this build has no SHA-256 digest for the runtime", 0.7);
        }
        auto actual = sha256_file_hex(m_plan.layout.archive());
        if (!actual) return failed("Archive verification failed: " + actual.error(), 0.7);
        if (*actual != expected) {
            return failed(fmt::format("Archive verification failed: SHA-256 is {}, expected {}", *actual, expected), 0.7);
        }
        return {};
    }

    // Into a fresh staging folder, so that a broken archive never leaves a half
    // runtime in place; the old runtime gives way only to one whose python
    // executable is there, and comes back if the new one cannot be moved in.
    Status unpack() {
        const RuntimeLayout& layout = m_plan.layout;
        // Staging lies inside the program folder because rename cannot cross file systems. mkdtemp
        // replaces the six X in place, so `pattern` holds the real path afterwards.
        std::string pattern = (layout.program_dir / (std::string(kStagingPrefix) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) return failed(fmt::format("Extraction failed: {}", std::strerror(errno)));
        const stdfs::path staging = pattern;
        // Held until this set-up is done with the folder: another copy's clean-up leaves it alone.
        const UniqueFd owner = hold_staging(staging);
        std::error_code ec;
        auto unpacked = unpack_runtime_archive(layout.archive(), staging, m_plan.limits);
        if (!unpacked) {
            stdfs::remove_all(staging, ec);
            return failed(unpacked.error());
        }
        const stdfs::path fresh = staging / "python";
        struct stat info;
        if (::stat((fresh / "bin" / "python3").c_str(), &info) != 0) {
            stdfs::remove_all(staging, ec);
            return failed("Python executable not found after extraction", 0.8);
        }
        const stdfs::path previous = staging / "previous";
        const bool had_runtime = stdfs::exists(stdfs::symlink_status(layout.runtime_dir(), ec));
        if (had_runtime) {
            // The old runtime must move first, since rename cannot replace a folder that has
            // content. A set-up killed between the two renames leaves it under "previous", where
            // remove_stale_staging_held looks for it.
            stdfs::rename(layout.runtime_dir(), previous, ec);
            if (ec) {
                std::error_code ignored;
                // A second error code, because remove_all would overwrite the one the message
                // needs.
                stdfs::remove_all(staging, ignored);
                return failed("Failed to rename directory: " + ec.message());
            }
        }
        stdfs::rename(fresh, layout.runtime_dir(), ec);
        if (ec) {
            std::error_code ignored;
            // Has to come before the removal of staging, which contains `previous`.
            if (had_runtime) stdfs::rename(previous, layout.runtime_dir(), ignored);
            stdfs::remove_all(staging, ignored);
            return failed("Failed to rename directory: " + ec.message());
        }
        // Takes the old runtime along; the new one is already in place, so an error here does not
        // fail the step.
        stdfs::remove_all(staging, ec);
        return {};
    }

    shell::Shell& m_shell;
    const SetupPlan& m_plan;
    double m_progress = 0.0;
};

}  // namespace

SetupPlan SetupPlan::standard() {
    return SetupPlan{RuntimeLayout::for_program_folder(), RuntimeSource::from_build_settings(), InstallLimits{}, {}};
}

void emit_python_setup_progress(shell::Shell& shell, std::string_view status, double progress,
                                std::string_view message) {
    nlohmann::ordered_json payload;
    payload["status"] = status;
    payload["progress"] = progress;
    payload["message"] = message;
    // Progress is only for show: an exception from the shell is swallowed so that it cannot break
    // off the installation.
    try {
        shell.emit("python-setup-progress", payload);
    } catch (...) {
    }
}

bool setup_in_progress() { return g_setup_in_progress.load(); }

size_t remove_stale_staging_held(const RuntimeLayout& layout) {
    std::error_code ec;
    std::vector<stdfs::path> left;
    // A program folder that cannot be read sets `ec`, and the loop ends. Finds are collected
    // first, so the folder is not changed while it is being walked.
    for (stdfs::directory_iterator it(layout.program_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const stdfs::path& entry = it->path();
        if (entry.filename().native().starts_with(kStagingPrefix) && staging_left_over(entry)) left.push_back(entry);
    }
    for (const auto& staging : left) {
        const stdfs::path previous = staging / "previous";
        // No runtime in place but a python3 under "previous" is the mark of an interrupted swap,
        // so the old runtime is moved back before its staging folder goes.
        if (!stdfs::exists(stdfs::symlink_status(layout.runtime_dir(), ec)) &&
            stdfs::exists(previous / "bin" / "python3", ec)) {
            stdfs::rename(previous, layout.runtime_dir(), ec);
        }
        stdfs::remove_all(staging, ec);
        if (ec) std::fprintf(stderr, "[python] cannot remove %s: %s\n", staging.c_str(), ec.message().c_str());
    }
    return left.size();
}

size_t remove_stale_staging(const RuntimeLayout& layout) {
    SetupFlag flag;
    // Zero can mean that nothing was left over or that a set-up holds the flag.
    return flag.held() ? remove_stale_staging_held(layout) : 0;
}

Result<stdfs::path> install_python_runtime(shell::Shell& shell, const SetupPlan& plan) {
    SetupFlag flag;
    if (!flag.held()) return fail(std::string(kSetupInProgress));
    // The variant for holders of the flag: remove_stale_staging would find it taken by this very
    // call and do nothing.
    remove_stale_staging_held(plan.layout);
    return Installation(shell, plan).run_all();
}

Result<stdfs::path> install_python_packages(shell::Shell& shell, const SetupPlan& plan) {
    SetupFlag flag;
    if (!flag.held()) return fail(std::string(kSetupInProgress));
    return Installation(shell, plan).install_packages();
}

}  // namespace velsor::python
