// open_file_or_dir and open_external_url: the dialogs and the system's browser.

#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "shell/shell.hpp"
#include "util/url_scheme.hpp"
#include "util/utf8.hpp"

namespace velsor::fs {
namespace {

// An absent result, an empty list and an empty first entry all become nullopt, so the caller sees
// one "nothing chosen" case; entries after the first are ignored.
Result<std::optional<std::string>> first_path(const std::optional<std::vector<std::string>>& picked) {
    if (!picked || picked->empty() || picked->front().empty()) return std::nullopt;
    return utf8::path_text_or_refusal(picked->front());
}

}  // namespace

// Asks for a folder first, and only when that yields no path for a file. The result is the bare
// path, without saying which dialog gave it, or null when neither did.
Result<Json> open_file_or_dir(shell::Shell& shell) {
    shell::OpenDialogOptions folder;
    folder.title = "Open Folder";
    folder.directory = true;
    if (auto chosen = VELSOR_TRY(first_path(shell.open_dialog(folder)))) return Json(*chosen);

    shell::OpenDialogOptions file;
    file.title = "Open File";
    file.filters = {
        {"Markdown", {"md", "markdown", "mdown", "mkd"}},
        {"Text", {"txt", "log", "csv"}},
        {"All Files", {"*"}},
    };
    if (auto chosen = VELSOR_TRY(first_path(shell.open_dialog(file)))) return Json(*chosen);
    return Json(nullptr);
}

Result<Json> open_external_url(shell::Shell& shell, const std::string& url) {
    // A URL without a scheme becomes "", which matches none of the three below and is refused.
    const std::string scheme = url_scheme(url).value_or("");
    bool accepted = scheme == "http" || scheme == "https" || scheme == "mailto";
    // Unsigned matters: where char is signed, a UTF-8 byte such as 0xC3 would be -61, below 0x20,
    // and refused.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) accepted = false;  // no NUL or control bytes reach the program
    if (!accepted) return fail("Only http, https and mailto URLs can be opened");
    if (auto started = shell.open_with_system(url); !started) return fail(started.error());
    return Json(nullptr);
}

}  // namespace velsor::fs
