#pragma once
// Pieces both backends share: the per-run token, work posted to the loop
// thread, restarting the process and the scripted dialog answers of serve mode.

#include "shell/shell.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace velsor::shell {

// 32 random bytes as hex; the page must present it on every call.
std::string make_run_token();

// Runs `work` later on the GLib main context's thread, in the order posted;
// once the loop has ended it never runs.
void post_to_loop(std::function<void()> work);

// Replaces the process with a fresh start of the same program and arguments.
[[noreturn]] void exec_self();

// Splits "CmdOrCtrl+Shift+S" into (modifier mask bits, key name); shared by the
// GTK menu and by tests.
struct Accelerator {
    bool primary = false, shift = false, alt = false;
    std::string key;  // "S", "F11", "Plus", ...
};
Accelerator parse_accelerator(std::string_view text);

// Dialog answers for serve mode, taken in order from VELSOR_SERVE_DIALOGS.
class ScriptedDialogs {
public:
    ScriptedDialogs();  // reads the environment
    // The next answer, or nullopt (answered as cancelled) when none is left.
    std::optional<Json> next(std::string_view kind, std::string_view title);

private:
    std::mutex m_mutex;
    std::deque<Json> m_answers;
};

// Finds an action item by id anywhere in a menu model.
const MenuItem* find_menu_item(const MenuModel& model, std::string_view id);

}  // namespace velsor::shell
