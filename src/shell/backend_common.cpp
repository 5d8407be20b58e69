/*
 * Holds helpers that do not depend on one another: a random token, handing work to the GLib loop,
 * restarting the process, reading accelerator texts, scripted dialog answers and a search in the
 * menu model. Only the dialog answers keep state between calls, a queue filled once from the
 * environment and then emptied from the front under a mutex.
 */
#include "shell/backend_common.hpp"

#include "util/json_text.hpp"
#include "util/text.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace velsor::shell {

std::string make_run_token() {
    unsigned char bytes[32];
    size_t got = 0;
    // getrandom() may fill only part of the buffer or be interrupted. Only the bytes it delivered
    // are counted, so the next call goes on where the last one stopped.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    std::string hex;
    // Two digits per byte keep the leading zero, 10 becoming "0a", so the token is always 64
    // characters long.
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

void post_to_loop(std::function<void()> work) {
    // A source of its own rather than g_main_context_invoke(): that runs the work
    // at once on any thread that can take the context, which after the loop has
    // ended is every thread, and GTK and the server are not safe off their own.
    GSource* source = g_idle_source_new();
    // An idle source starts at a lower priority, where the work would wait behind the loop's
    // ordinary events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Runs the work once. Removing the source also calls the destroy function below, which
            // frees the heap copy of `work`.
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // A null context means the default one. Attaching takes its own reference, so the unref drops
    // only the one held here.
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void exec_self() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each argument ends in a NUL, and empty ones are kept: "app", NUL, NUL, "-x", NUL gives
    // "app", "" and "-x".
    for (size_t start = 0; start < all.size();) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must stay unchanged until execv().
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A successful execv() discards the stdio buffers, so output still waiting in them would be
    // lost.
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "[shell] restart failed\n");
    std::_Exit(1);
}

Accelerator parse_accelerator(std::string_view text) {
    Accelerator acc;
    while (!text.empty()) {
        // Searching from position 1 lets a plus sign be the key itself: "Ctrl++" gives "Ctrl",
        // then "+" with no further separator, so the key is "+".
        auto plus = text.find('+', 1);
        std::string_view part = text.substr(0, plus);
        const std::string lower = text::ascii_lower(part);
        if (plus == std::string_view::npos) {
            acc.key = std::string(part);
            break;
        }
        if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" || lower == "control" ||
            lower == "cmd" || lower == "command" || lower == "super" || lower == "meta")
            acc.primary = true;
        else if (lower == "shift")
            acc.shift = true;
        else if (lower == "alt" || lower == "option")
            acc.alt = true;
        else
            acc.key = std::string(part);
        text.remove_prefix(plus + 1);
    }
    return acc;
}

ScriptedDialogs::ScriptedDialogs() {
    const char* text = std::getenv("VELSOR_SERVE_DIALOGS");
    if (!text || !*text) return;
    // Text that does not parse becomes null, and so takes the same warning path as JSON that is
    // not an array.
    auto json = json_text::parse_value(text).value_or(nullptr);
    if (json.is_array())
        for (auto& answer : json) m_answers.push_back(answer);
    else
        std::fprintf(stderr, "[shell] VELSOR_SERVE_DIALOGS is not a JSON array; dialogs answer as cancelled\n");
}

std::optional<Json> ScriptedDialogs::next(std::string_view kind, std::string_view title) {
    std::fprintf(stderr, "dialog: %.*s %.*s\n", static_cast<int>(kind.size()), kind.data(),
                 static_cast<int>(title.size()), title.data());
    std::lock_guard lock(m_mutex);
    if (m_answers.empty()) return std::nullopt;
    Json answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

// Searches depth first and returns the first match; a submenu's own id never matches. The pointer
// leads into `model`, so it holds only while the model lives unchanged.
const MenuItem* find_menu_item(const MenuModel& model, std::string_view id) {
    std::function<const MenuItem*(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) -> const MenuItem* {
        for (const auto& item : items) {
            if (item.kind == MenuItem::Kind::Action && item.id == id) return &item;
            if (item.kind == MenuItem::Kind::Submenu)
                if (auto* found = walk(item.children)) return found;
        }
        return nullptr;
    };
    return walk(model.submenus);
}

}  // namespace velsor::shell
