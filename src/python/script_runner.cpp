/*
 * Takes one script from request to result text: it turns away blank code, asks for consent, finds
 * or installs the interpreter, writes the script to a private folder, runs it and words the
 * outcome. Each step returns its own text on failure, so nothing later happens. The script's
 * folder belongs to a ScriptFile, which deletes it on every way out. The temporary path is also
 * taken out of the error output before the text is returned.
 */
#include "python/script_runner.hpp"

#include "ai/tool/tool.hpp"
#include "shell/detached_shell.hpp"
#include "util/file_writer.hpp"
#include "util/os_error.hpp"
#include "util/process.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace velsor::python {
namespace {

namespace stdfs = std::filesystem;

// Must stay the beginning of the file name that write_script makes, since hide_script_path finds
// the path by it.
constexpr std::string_view kMarker = "velsor_py_";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Strips white space from the front, one character at a time, until nothing is left or something
// else turns up. Empty code counts as blank, and so does code made only of wide spaces; a stray
// byte that is not valid UTF-8 does not.
bool is_blank(std::string_view code) {
    // Unicode white space: U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680,
    // U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
    static const std::string_view kWide[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
                                             "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    while (!code.empty()) {
        unsigned char c = static_cast<unsigned char>(code.front());
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            code.remove_prefix(1);
            continue;
        }
        // U+2000 to U+200A share their first two bytes and differ in the third, 0x80 to 0x8A, so
        // one range test covers all eleven.
        if (code.size() >= 3 && code.substr(0, 2) == "\xE2\x80" && static_cast<unsigned char>(code[2]) >= 0x80 &&
            static_cast<unsigned char>(code[2]) <= 0x8A) {
            code.remove_prefix(3);
            continue;
        }
        bool wide = false;
        for (auto w : kWide) {
            if (code.starts_with(w)) {
                code.remove_prefix(w.size());
                wide = true;
                break;
            }
        }
        if (!wide) return false;
    }
    return true;
}


// The script goes to a file nobody else can have made or linked beforehand,
// in a folder of its own that nobody else may enter: what lies beside it in
// the shared temporary folder is never taken for a module of its.
struct ScriptFile {
    stdfs::path folder;
    stdfs::path file;

    ScriptFile() = default;
    // The source is emptied explicitly, because a moved-from path may keep its text, and its
    // destructor would then delete the script still in use.
    ScriptFile(ScriptFile&& other) noexcept : folder(std::move(other.folder)), file(std::move(other.file)) {
        other.folder.clear();
        other.file.clear();
    }
    // Assigning over a held script would have to delete that one first; ruling it out leaves each
    // folder with one owner.
    ScriptFile& operator=(ScriptFile&&) = delete;
    ~ScriptFile() {
        // The file goes first, since rmdir removes only an empty folder.
        if (!file.empty()) ::unlink(file.c_str());
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
};

Result<ScriptFile> write_script(std::string_view script) {
    std::error_code ec;
    stdfs::path temp = stdfs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    // mkdtemp writes the name it chose over the six X's, so it needs this modifiable copy.
    std::string pattern = (temp / "velsor_run_XXXXXX").native();
    if (!::mkdtemp(pattern.data())) return fail("Failed to write temp file: " + io_error_text(errno));
    ScriptFile out;
    // Stored before the file is written, so that a failed write still removes the folder when out
    // is destroyed.
    out.folder = pattern;  // mkdtemp makes it 0700
    stdfs::path file = out.folder / fmt::format("velsor_py_{}.py", new_uuid_v4());
    if (auto written = write_new_file(file, script, 0600); !written) {
        return fail("Failed to write temp file: " + written.error().text());
    }
    out.file = std::move(file);
    return out;
}

Result<stdfs::path> find_or_install(const ScriptRun& run, const RunnerSettings& settings) {
    if (auto exe = find_python_exe(settings.plan.layout)) return *exe;
    // The settings are shared and constant, while the stop signal belongs to this run, so it is
    // put into a copy.
    SetupPlan plan = settings.plan;
    plan.cancelled = run.cancelled;
    // Stands in when the caller gave no shell, because the installation takes a reference. If
    // another installation is running, this one is refused at once and the script does not wait
    // for it.
    shell::DetachedShell nowhere;
    auto installed = install_python_runtime(run.shell ? *run.shell : nowhere, plan);
    if (!installed) return fail("Python environment setup failed: " + installed.error());
    return installed;
}

}  // namespace

std::string hide_script_path(std::string_view error_output) {
    std::string text(error_output);
    size_t from = 0;
    for (;;) {
        size_t mark = text.find(kMarker, from);
        if (mark == std::string::npos) break;
        size_t suffix = text.find(".py", mark);
        if (suffix == std::string::npos) break;
        size_t end = suffix + 3;
        size_t start = mark;
        while (start > 0 && text[start - 1] != '\n' && text[start - 1] != ' ' && text[start - 1] != '"' &&
               text[start - 1] != '\'') {
            --start;
        }
        text.replace(start, end - start, "<script>");
        // Continues behind the eight characters of "<script>", so text already handled is not
        // searched again.
        from = start + 8;
    }
    for (size_t at = text.find(kReplacementChar); at != std::string::npos; at = text.find(kReplacementChar, at + 1)) {
        text.replace(at, kReplacementChar.size(), "?");
    }
    return text;
}

std::string ensure_python_and_run(const ScriptRun& run, const RunnerSettings& settings) {
    if (is_blank(run.code)) return "Please provide Python code to execute";
    // A run without a confirm function goes ahead unasked.
    if (run.confirm) {
        if (auto refused = run.confirm()) return *refused;
    }
    auto exe = find_or_install(run, settings);
    if (!exe) return exe.error();
    auto file = write_script(run.script);
    if (!file) return file.error();

    process::Command child;
    child.program = exe->string();
    // Isolated (-I): neither the script's folder nor the working folder on the
    // module path, no user site, and no PYTHON* variable read, so what
    // PYTHONIOENCODING and PYTHONUNBUFFERED said is said by options: UTF-8
    // streams, output unbuffered.
    child.args = {"-I", "-X", "utf8", "-u", file->file.string()};
    if (!run.workspace.empty()) child.cwd = stdfs::path(std::string(run.workspace));
    child.output_cap = ai::kToolOutputCap;
    child.cancelled = run.cancelled;
    auto ran = process::run(child, settings.time_limit);
    { ScriptFile done = std::move(*file); }  // the script and its folder go now, whatever the outcome

    if (!ran) return "Failed to start Python process: " + ran.error().message;
    // A timeout or a stop is reported before the exit code is looked at, since the code of a
    // process that was ended from outside says nothing about the script.
    if (ran->timed_out) return "Python execution timed out (30s limit). The process has been terminated.";
    if (ran->cancelled) return "Python execution cancelled. The process has been terminated.";
    const std::string out = ai::program_output_text(ran->stdout_bytes, ran->stdout_capped);
    // Only the error output is rewritten; what the script printed itself is passed on as it is.
    const std::string err = hide_script_path(ai::program_output_text(ran->stderr_bytes, ran->stderr_capped));
    if (ran->exit_code != 0) {
        // When there is error output, the standard output of a failed run is left out. It is
        // shown, with the exit code, only when the error output is empty.
        if (!err.empty()) return "Python execution failed:\n" + err;
        return fmt::format("Python execution failed (exit code: {})\n{}", ran->exit_code, out);
    }
    // Error output with exit code 0, such as warnings, is not a failure and is added below the
    // normal output.
    if (err.empty()) return out.empty() ? "(execution successful, no output)" : out;
    return fmt::format("{}\n[stderr]: {}", out, err);
}

}  // namespace velsor::python
