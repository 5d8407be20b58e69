// Work that waits (dialogs, the updater, calls into the GTK thread) and how the
// exit ends it.

#include "app_config/app_context.hpp"
#include "shell/loop_calls.hpp"
#include "shell/router.hpp"
#include "support/fake_shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace velsor;
using namespace std::chrono_literals;

namespace {

// Each confirmation waits until the test lets it go.
class WaitingShell : public test::FakeShell, public shell::WindowQueries {
public:
    // Records the title, then blocks the calling thread until a release is there to use up.
    // Waiting gives up the lock, so the test can read m_shown while the dialog counts as open.
    bool confirm_dialog(const std::string& title, const std::string&) override {
        std::unique_lock lock(m_mutex);
        m_shown.push_back(title);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released > 0; });
        --m_released;
        return true;
    }
    // Releases are counted, so one given before a dialog starts to wait is kept for it, and each
    // lets exactly one confirmation return.
    void release_one() {
        std::lock_guard lock(m_mutex);
        ++m_released;
        // Dialog threads and shown_after wait on the same condition variable for different things;
        // waking just one of them could pick the wrong one.
        m_changed.notify_all();
    }
    // Returns a copy of the titles as soon as at_least of them are there, or whatever there is
    // once the wait runs out. Running out is no error, which lets a test prove that a dialog did
    // not open.
    std::vector<std::string> shown_after(std::chrono::milliseconds wait, size_t at_least) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, wait, [&] { return m_shown.size() >= at_least; });
        return m_shown;
    }
    shell::Json window_query(const std::string&) override { return nullptr; }
    void toggle_maximize() override {}

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_shown;
    int m_released = 0;
};

// Catches one reply as a status and body that the test can block on. The reply keeps a pointer to
// this object, so it must stay in place until answered; a second answer would make set_value
// throw.
struct Answer {
    std::promise<std::pair<int, std::string>> promise;
    CommandReply reply() {
        return CommandReply([this](int status, std::string body) { promise.set_value({status, std::move(body)}); });
    }
};

const app_config::AppContext& context() {
    static const auto c = app_config::generate_app_context(app_config::embedded_asset_table());
    return c;
}

}  // namespace

// Three confirmations are routed before any is released, so route has to return while a dialog is
// still open.
TEST(ShellServices, DialogsWaitTheirTurnAndTheExitEndsTheQueue) {
    WaitingShell window;
    shell::ShellHooks hooks;
    shell::Router router(context(), hooks, window, window);
    Answer first, second, third;
    router.route("plugin:dialog|confirm", R"({"title":"first"})", {"main", true}, first.reply());
    router.route("plugin:dialog|confirm", R"({"title":"second"})", {"main", true}, second.reply());
    router.route("plugin:dialog|confirm", R"({"title":"third"})", {"main", true}, third.reply());

    EXPECT_EQ(window.shown_after(5s, 1), std::vector<std::string>{"first"});
    // Asking for two titles when one is expected makes this wait the full 200 ms, giving a wrongly
    // opened second dialog time to show up.
    EXPECT_EQ(window.shown_after(200ms, 2), std::vector<std::string>{"first"}) << "a second dialog opened over the first";
    window.release_one();
    EXPECT_EQ(first.promise.get_future().get(), (std::pair<int, std::string>{200, "true"}));
    EXPECT_EQ(window.shown_after(5s, 2), (std::vector<std::string>{"first", "second"}));

    // The exit: the one waiting is answered at once, the one shown is waited for.
    auto stopped = std::async(std::launch::async, [&] { return router.stop(10s); });
    // Read before the second dialog is released, so the refusal of the queued call cannot depend
    // on the open one closing.
    EXPECT_EQ(third.promise.get_future().get(),
              (std::pair<int, std::string>{400, R"("plugin:dialog|confirm was not run: the program is closing")"}));
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout) << "the exit did not wait for the open dialog";
    // Has to come before stopped.get(), since stop is still waiting for this dialog, for up to 10
    // s.
    window.release_one();
    EXPECT_TRUE(stopped.get());
    // The dialog that was open when the exit began still delivers its real answer.
    EXPECT_EQ(second.promise.get_future().get().first, 200);

    // After stop a new call is refused without a dialog; had one opened, nothing would release it
    // and get() would hang.
    Answer late;
    router.route("plugin:dialog|confirm", R"({"title":"late"})", {"main", true}, late.reply());
    EXPECT_EQ(late.promise.get_future().get().first, 400);
}

TEST(ShellServices, AnswersAtOnceAndRefusesWhatTheTableLacks) {
    WaitingShell window;
    shell::ShellHooks hooks;
    shell::Router router(context(), hooks, window, window);
    struct Case { const char* name; const char* body; int status; const char* answer; };
    // Bodies and answers are JSON text, hence the quotes inside the expected strings. A refused
    // command gives 400 and an unknown one 404, extname keeps just the last suffix ("b.tar.gz"
    // gives "gz"), and an empty body is accepted where no arguments are needed.
    const Case cases[] = {
        {"plugin:path|basename", R"({"path":"/a/b.md"})", 200, R"("b.md")"},
        {"plugin:path|extname", R"({"path":"/a/b.tar.gz"})", 200, R"("gz")"},
        {"plugin:app|version", "", 200, R"("2.7.0")"},
        {"plugin:window|set_title", R"({"title":"x"})", 400, R"("Command plugin:window|set_title not allowed by ACL")"},
        {"plugin:window|is_maximized", "", 404, R"("Command plugin:window|is_maximized not found")"},
        {"plugin:dialog|open", "{not json", 400, R"("the call's arguments are not valid JSON")"},
        {"no_such_command", "", 404, R"("Command no_such_command not found")"},
    };
    for (const auto& c : cases) {
        Answer answer;
        router.route(c.name, c.body, {"main", true}, answer.reply());
        EXPECT_EQ(answer.promise.get_future().get(), (std::pair<int, std::string>{c.status, c.answer})) << c.name;
    }
}

TEST(LoopCalls, ACallerWaitingForTheLoopIsLetGoWhenItEnds) {
    // The test thread plays the loop by iterating GLib's default main context, so run is called
    // from other threads, where it may block. Its second argument is the answer given when the
    // call is cancelled.
    shell::LoopCalls calls;
    // Served while the loop runs.
    auto served = std::async(std::launch::async, [&] { return calls.run<int>([] { return 7; }, -1); });
    while (served.wait_for(10ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(served.get(), 7);

    bool ran = false;
    auto waiting = std::async(std::launch::async, [&] { return calls.run<int>([&] { ran = true; return 1; }, -1); });
    // Nobody iterates the context here, so the call stays pending.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    calls.stop();  // the loop has ended: what it never ran answers as cancelled
    EXPECT_EQ(waiting.get(), -1);
    // One more turn of the loop would run the callback if stop had left it queued.
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(ran);
    // Once stopped, run answers -1 at once, even though no loop is turning to serve it.
    EXPECT_EQ(calls.run<int>([] { return 2; }, -1), -1);
}
