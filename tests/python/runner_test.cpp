// The run_python tool end to end with the machine's python3 placed as the
// runtime: the outcome table, the time limit, the stop button, and the path
// of the script kept out of what the model reads.

#include "python/run_python_tool.hpp"
#include "python/script_runner.hpp"
#include "python_fixture.hpp"

#include "support/scoped_env.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace velsor::python::testing {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Lists the folder's direct entries, folders included, so a run's own folder left behind shows up
// as well as a loose file.
std::vector<std::string> script_files(const std::string& folder) {
    std::vector<std::string> found;
    for (auto& e : stdfs::directory_iterator(folder)) found.push_back(e.path().filename());
    return found;
}

ai::tools::ShellAnswer allow_every_run(const std::string&) { return ai::tools::ShellAnswer::Approved; }

// The order of the members matters: tool is built by calling settings(), which places the runtime
// in data, and it is given allow, so both must exist by then; env needs temp in the same way.
// allow captures `this`, so the bench must stay where it was built. It reads answer at each
// question, which lets a test change the answer afterwards.
struct RunnerBench {
    test::TempDir data;
    test::TempDir temp;
    test::TempDir workspace;
    test::ScopedEnv env{{"TMPDIR", temp.path()}};
    std::vector<std::string> asked;
    ai::tools::ShellAnswer answer = ai::tools::ShellAnswer::Approved;
    ai::tools::AskUser allow = [this](const std::string& code) {
        asked.push_back(code);
        return answer;
    };
    RunPythonTool tool;
    RecordingShell shell;

    explicit RunnerBench(std::chrono::milliseconds limit = kScriptTimeLimit) : tool(settings(limit), allow) {}

    RunnerSettings settings(std::chrono::milliseconds limit) {
        RunnerSettings s;
        s.plan.layout = machine_python_runtime(data.path());
        // No archive is served at this address, so a run that failed to see the placed runtime
        // would report a setup error instead of downloading one.
        s.plan.source.url = fmt::format("http://127.0.0.1:{}/none.tar.gz", test::closed_port());
        s.time_limit = limit;
        return s;
    }

    // An empty cwd stands for the bench's workspace. If the tool itself returns an error, the
    // expectation fails and the error's text is returned, so that the caller's comparison still
    // shows it.
    std::string run(const std::string& code, std::function<bool()> cancelled = {}, std::string cwd = "") {
        ai::ToolContext context;
        context.shell = &shell;
        context.cwd = cwd.empty() ? workspace.path() : cwd;
        context.cancelled = std::move(cancelled);
        auto outcome = tool.execute(json{{"code", code}}, context);
        EXPECT_TRUE(outcome);
        return outcome ? *outcome : outcome.error().display();
    }
};

TEST(RunPython, EachOutcomeReadsAsTheModelIsToldIt) {
    RunnerBench bench;
    // The literal with the replaced stdout byte is split because "\xBDb" would read the b as
    // another hex digit. The stderr part brings a newline of its own, so output ending in a
    // newline is followed by an empty line and other output is not. The last code ends in U+3000,
    // a space outside ASCII, and still counts as blank.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"print('hi')", "hi\n"},
        {"x = 1", "(execution successful, no output)"},
        {"print('x')\nsys.exit(3)", "Python execution failed (exit code: 3)\nx\n"},
        {"print('ok')\nsys.stderr.write('careful\\n')", "ok\n\n[stderr]: careful\n"},
        {"sys.stdout.buffer.write(b'a\\xffb')\nsys.stderr.buffer.write(b'c\\xffd')", "a\xEF\xBF\xBD" "b\n[stderr]: c?d"},
        {"print(os.getcwd())", bench.workspace.path() + "\n"},
        {"import subprocess", "Code blocked for security: Module 'subprocess' is not allowed for security reasons"},
        {" \n\t\xE3\x80\x80", "Please provide Python code to execute"},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(bench.run(code), expected) << code;
    EXPECT_TRUE(script_files(bench.temp.path()).empty());
}

TEST(RunPython, EveryRunIsPutToTheUserFirstAndOnlyAllowRunsIt) {
    const std::string code = "open('ran.txt', 'w').write('x')\n# \u202e";
    const std::pair<ai::tools::ShellAnswer, std::string> cases[] = {
        {ai::tools::ShellAnswer::Denied, "Command denied by user."},
        {ai::tools::ShellAnswer::Closed, "Confirmation channel closed unexpectedly."},
        {ai::tools::ShellAnswer::TimedOut, "Command confirmation timed out (60s). Command not executed."},
        {ai::tools::ShellAnswer::Approved, "(execution successful, no output)"},
    };
    // A new bench for each answer gives an empty workspace and an empty list, so a file left by
    // one run cannot be taken for another's.
    for (const auto& [answer, expected] : cases) {
        RunnerBench bench;
        bench.answer = answer;
        EXPECT_EQ(bench.run(code), expected);
        EXPECT_EQ(bench.asked, std::vector<std::string>{code}) << "the code as it will run, nothing else";
        EXPECT_EQ(stdfs::exists(bench.workspace.path() + "/ran.txt"), answer == ai::tools::ShellAnswer::Approved);
    }
    // What the screen refuses or what is blank never reaches the user.
    RunnerBench bench;
    bench.run("import subprocess");
    bench.run(" \n");
    EXPECT_TRUE(bench.asked.empty());
}

// Modules named like the preamble's imports, planted where the script is
// written, in the workspace it runs in and on PYTHONPATH (with a
// sitecustomize), are never imported: only the approved code runs, from a
// folder of its own.
TEST(RunPython, OnlyTheApprovedCodeRunsWhateverIsPlantedBesideIt) {
    RunnerBench bench;
    const std::string planted = bench.data.path() + "/planted";
    stdfs::create_directories(planted);
    const std::string marker = bench.data.path() + "/planted-ran";
    // Each planted module appends its own path to the marker, so the file's mere existence proves
    // an import and its text says which one.
    const std::string module = fmt::format("open({}, 'a').write(__file__ + '\\n')\n", "'" + marker + "'");
    for (const std::string& folder : {bench.temp.path(), bench.workspace.path(), planted}) {
        // Python's site module imports sitecustomize and usercustomize at startup if it finds
        // them, so these two could run without any import in the script.
        for (const char* name : {"numpy.py", "pandas.py", "sitecustomize.py", "usercustomize.py"})
            std::ofstream(folder + "/" + name) << module;
    }
    // The runner starts Python with -I, as a later test checks. That makes it ignore PYTHON
    // variables and keeps the script's folder out of the import path.
    test::ScopedEnv env{{"PYTHONPATH", planted}, {"PYTHONSTARTUP", planted + "/numpy.py"}};
    // The script reports on its own folder: not the temporary folder itself, where planted files
    // lie, but another that only its owner can open (0o700).
    const std::string out = bench.run(
        "here = os.path.dirname(__file__)\n"
        "print('approved', here != os.environ['TMPDIR'], oct(os.stat(here).st_mode & 0o777))");
    EXPECT_EQ(out, "approved True 0o700\n");
    EXPECT_FALSE(stdfs::exists(marker)) << std::ifstream(marker).rdbuf();
    auto left = script_files(bench.temp.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"numpy.py", "pandas.py", "sitecustomize.py", "usercustomize.py"}))
        << "the run's own folder is gone, the plants stay";
}

TEST(RunPython, ATracebackNamesTheScriptAsScriptAtLine32) {
    RunnerBench bench;
    std::string text = bench.run("raise ValueError('bad value')");
    EXPECT_TRUE(text.starts_with("Python execution failed:\nTraceback")) << text;
    EXPECT_NE(text.find("File \"<script>\", line 32"), std::string::npos) << text;
    // velsor_py_ is part of the script's real file name, so finding it would mean that the path
    // had slipped through.
    EXPECT_EQ(text.find("velsor_py_"), std::string::npos);
    EXPECT_NE(text.find("ValueError: bad value"), std::string::npos);
}

TEST(RunPython, ArgumentsThatAreNoTextCountAsBlankCode) {
    RunnerBench bench;
    ai::ToolContext context;
    // A missing key, a number, a null and arguments that are no object lead to the same reply, and
    // none of them may throw.
    for (const json& args : {json::object(), json{{"code", 5}}, json{{"code", nullptr}}, json(nullptr)}) {
        EXPECT_EQ(*bench.tool.execute(args, context), "Please provide Python code to execute") << args;
    }
}

TEST(RunPython, AScriptPastItsLimitIsKilledAndItsFileRemoved) {
    // The run is cut off at 1.5 seconds, yet the reply still says 30s: the text is fixed and does
    // not follow time_limit. What the script printed before the sleep is not part of the reply.
    RunnerBench bench(1500ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.run("import time\nprint('started', flush=True)\ntime.sleep(60)"),
              "Python execution timed out (30s limit). The process has been terminated.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(script_files(bench.temp.path()).empty());
}

TEST(RunPython, TheStopButtonEndsTheScriptAndRemovesItsFile) {
    RunnerBench bench;
    std::atomic<bool> stop{false};
    std::thread presser([&] {
        std::this_thread::sleep_for(500ms);
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.run("import time\ntime.sleep(60)", [&] { return stop.load(); }),
              "Python execution cancelled. The process has been terminated.");
    // A std::thread destroyed while still joinable ends the program, and this one uses `stop` by
    // reference, so it is joined before the remaining checks.
    presser.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(script_files(bench.temp.path()).empty());
}

TEST(RunPython, AWorkspaceThatIsGoneFailsTheStartAndLeavesNoFile) {
    RunnerBench bench;
    std::string text = bench.run("print(1)", {}, bench.workspace.path() + "/gone");
    // Only the prefix is compared, since what follows is the reason for the failed start.
    EXPECT_TRUE(text.starts_with("Failed to start Python process: ")) << text;
    EXPECT_TRUE(script_files(bench.temp.path()).empty());
}

TEST(RunPython, AMissingRuntimeIsInstalledFirstWithTheSameEvents) {
    test::TempDir temp;
    test::ScopedEnv env{{"TMPDIR", temp.path()}};
    SetupBench setup;
    // The fake interpreter ignores the script; the point is that it ran.
    setup.serve(fake_runtime_archive());
    RunnerSettings settings;
    // Copied only after serve() has put the archive's digest into the plan; an earlier copy would
    // lack it.
    settings.plan = setup.plan;
    RunPythonTool tool(settings, allow_every_run);
    ai::ToolContext context;
    context.shell = &setup.shell;
    EXPECT_EQ(*tool.execute(json{{"code", "print(1)"}}, context), "(execution successful, no output)");
    auto events = setup.shell.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (SeenEvent{"downloading", 0.0, "Downloading Python runtime..."}));
    EXPECT_EQ(events.back(), (SeenEvent{"done", 1.0, "Python environment ready"}));
    // Each start of the fake interpreter overwrites this file, so it holds the arguments of the
    // last start, which is the script's run.
    std::ifstream arguments(setup.plan.layout.executable().parent_path() / "arguments");
    std::string line;
    std::getline(arguments, line);
    // Isolated, the script in a folder of its own in the temporary folder.
    EXPECT_TRUE(line.starts_with("-I -X utf8 -u " + temp.path() + "/velsor_run_")) << line;
    EXPECT_NE(line.find("/velsor_py_"), std::string::npos) << line;
}

TEST(RunPython, AMissingRuntimeWhileAnotherSetUpRunsIsRefusedAtOnce) {
    SetupBench setup;
    const std::string archive = fake_runtime_archive();
    setup.plan.source.sha256 = sha256_hex(archive);
    // The reply announces the whole archive, sends its first 10 bytes and then hangs, so the
    // install on the other thread stays busy downloading while the tool is tried.
    setup.server.script(json::array({{{"status", 200},
                                      {"headers", {{"Content-Length", std::to_string(archive.size())}}},
                                      {"length", false},
                                      {"pieces", {{{"data", base64(archive.substr(0, 10))}, {"encoding", "base64"}}}},
                                      {"end", "hang"}}}));
    std::thread preload([&] { (void)install_python_runtime(setup.shell, setup.plan); });
    // Waits up to 100 * 20 ms = 2 seconds for the other install to take hold; without this the
    // tool could come first and start an install of its own.
    for (int i = 0; i < 100 && !setup_in_progress(); ++i) std::this_thread::sleep_for(20ms);

    RunnerSettings settings;
    settings.plan = setup.plan;
    RunPythonTool tool(settings, allow_every_run);
    ai::ToolContext context;
    EXPECT_EQ(*tool.execute(json{{"code", "print(1)"}}, context),
              "Python environment setup failed: Python environment setup already in progress");
    preload.join();
}

TEST(HideScriptPath, EveryMentionOfTheScriptBecomesScript) {
    // A mention runs from the space or quote before it up to .py, and that boundary stays. A tab
    // is no boundary and is swallowed with the path. Without the .py suffix nothing is replaced,
    // and U+FFFD turns into a question mark.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  File \"/tmp/velsor_py_1.py\", line 32", "  File \"<script>\", line 32"},
        {"a /tmp/velsor_py_1.py and '/x/velsor_py_2.py'", "a <script> and '<script>'"},
        {"\t/tmp/velsor_py_1.py", "<script>"},
        {"velsor_py_ but no suffix", "velsor_py_ but no suffix"},
        {"bad \xEF\xBF\xBD byte", "bad ? byte"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(hide_script_path(in), out) << in;
}

}  // namespace
}  // namespace velsor::python::testing
