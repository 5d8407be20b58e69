// The Python tool's screen and preamble; the preamble is run by the machine's
// python3, since only Python can say what the literal and the guard really do.

#include "python/sandbox.hpp"
#include "fs/path_guard.hpp"
#include "util/process.hpp"

#include "support/scoped_env.hpp"
#include "support/serve_process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace velsor::python {
namespace {

namespace stdfs = std::filesystem;

// The screen works on plain text, not on parsed Python, so a module name counts even inside a
// comment or a string. Where two rules match, as in "import subprocess" followed by eval('1'), the
// expected reason is the module's, so reordering the rules would change what the user reads.
TEST(CodeSafety, TheFirstRuleThatMatchesGivesTheReason) {
    const std::string module = "Module '{}' is not allowed for security reasons";
    // The template is a run-time string, which fmt accepts only through fmt::runtime. For
    // "importlib" it yields "Module 'importlib' is not allowed for security reasons".
    auto module_reason = [&](const char* name) { return fmt::format(fmt::runtime(module), name); };
    // Pairs of code and expected reason, where nullopt means the code passes. Some rules match by
    // prefix: os.execv is reported as 'os.exec' and os.removedirs as 'os.remove'. The standalone
    // rule needs the name directly before "(" and no dot or identifier character in front, so
    // df.eval(, my_exec( and "eval (s)" pass. The bytes of a non-ASCII letter do not count as such
    // a character. That literal is split in two because the "e" of exec would otherwise be read as
    // another hex digit of \xA9.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"import subprocess", module_reason("subprocess")},
        {"# import subprocess in a comment", module_reason("subprocess")},
        {"x = 'from subprocess import run'", module_reason("subprocess")},
        {"__import__('subprocess')", module_reason("subprocess")},
        {"__import__(\"multiprocessing\")", module_reason("multiprocessing")},
        {"from multiprocessing import Pool", module_reason("multiprocessing")},
        {"import importlib.util", module_reason("importlib")},
        {"import subprocess\neval('1')", module_reason("subprocess")},
        {"os.execv('/bin/sh', [])", "'os.exec' is not allowed for security reasons"},
        {"os.removedirs('a')", "'os.remove' is not allowed for security reasons"},
        {"os.system('ls')", "'os.system' is not allowed for security reasons"},
        {"x = eval('1+1')", "Standalone 'eval()' is not allowed. Use library-specific methods instead."},
        {"eval('1')", "Standalone 'eval()' is not allowed. Use library-specific methods instead."},
        {"(eval(s))", "Standalone 'eval()' is not allowed. Use library-specific methods instead."},
        {"\xC3\xA9" "exec(s)", "Standalone 'exec()' is not allowed. Use library-specific methods instead."},
        {"df.eval('a+b'); re.compile(r'x'); ast.literal_eval(s); my_exec(1); eval (s)", std::nullopt},
        {"my_exec(1); compile('x', 'f', 'exec')", "Standalone 'compile()' is not allowed. Use library-specific methods instead."},
        {"print(__builtins__)", "'__builtins__' is not allowed for security reasons"},
        {"g = globals()['open']", "'globals()[' is not allowed for security reasons"},
        {"import os.path\nprint(os.getcwd())", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [code, reason] : cases) {
        // The whole optional is compared, so a wrong reason fails as surely as a wrong verdict.
        // The code is printed because the loop has no other label for the case.
        EXPECT_EQ(check_code_safety(code), reason) << code;
    }
}

// Runs the sandboxed script with the machine's python3 in `cwd`.
process::Output run_script(const std::string& workspace, const std::string& code, const std::string& cwd) {
    // The script gets a folder of its own, apart from `cwd`, so it never appears among the files a
    // test looks at.
    test::TempDir scratch;
    const std::string file = scratch.path() + "/velsor_py_test.py";
    { std::ofstream(file) << build_sandboxed_script(workspace, code); }
    // The braces around the stream above matter: the file is closed, and so flushed, before the
    // interpreter opens it.
    process::Command python{.program = "/usr/bin/python3", .args = {file}, .cwd = cwd};
    auto ran = process::run(python, std::chrono::seconds(20));
    // An ASSERT cannot be used in a function that returns a value, so a failed start is recorded
    // here and the function goes on. The message after << is evaluated only on failure, when there
    // is an error to read.
    EXPECT_TRUE(ran) << ran.error().message;
    // After a failed start the caller gets an empty Output, which its own comparisons can read
    // without touching an absent result.
    return ran ? *ran : process::Output{};
}

// A round trip: the folder text becomes a Python literal, the interpreter decodes it, and the
// script writes it back as UTF-8 bytes to be compared with the original.
TEST(SandboxScript, TheWorkspaceLiteralHoldsExactlyTheFolderText) {
    test::TempDir cwd;
    // The awkward texts are a quote that could end the literal early, a final backslash that could
    // escape the closing quote, control characters that may not stand raw in a one-line literal,
    // multi-byte UTF-8, and the empty string that means no workspace.
    for (std::string workspace : {"/home/u/proj", "/tmp/it's here", "/tmp/ends with\\", "/tmp/line\nbreak\tand\x7f",
                                  "/tmp/\xE6\x96\x87\xE4\xBB\xB6", ""}) {
        // Writing to sys.stdout.buffer goes round Python's text layer, so neither the locale's
        // encoding nor a newline added by print can disturb the comparison.
        auto out = run_script(workspace, "import sys\nsys.stdout.buffer.write(_workspace.encode())", cwd.path());
        EXPECT_EQ(out.exit_code, 0) << out.stderr_bytes;
        EXPECT_EQ(out.stdout_bytes, workspace);
    }
}

TEST(SandboxScript, TheCodeStartsOnLine32AndLine18HoldsTheLiteral) {
    const std::string script = build_sandboxed_script("/w", "raise ValueError('x')");
    size_t lines_before = 0;
    for (size_t at = 0; (at = script.find('\n', at)) != std::string::npos; ++at) ++lines_before;
    EXPECT_EQ(lines_before, 31u);
    // The newlines on both sides show that the assignment fills a line by itself, with nothing
    // before or after it.
    EXPECT_NE(script.find("\n_workspace = '/w'\n"), std::string::npos);

    test::TempDir cwd;
    // Here Python does the counting: the uncaught ValueError prints a traceback to stderr that
    // names the line. A change to the preamble's length shifts the line numbers users see in their
    // errors, and both checks catch it.
    auto out = run_script("", "raise ValueError('x')", cwd.path());
    EXPECT_NE(out.stderr_bytes.find("line 32"), std::string::npos) << out.stderr_bytes;
}

TEST(SandboxScript, WritesStayInsideTheWorkspaceFolderAndReadsGoAnywhere) {
    test::TempDir root;
    // The sibling "proj2" begins with the text of "proj", so a guard that compared bare string
    // prefixes would take it for part of the workspace. The link "out" looks inside but resolves
    // to that sibling, so the guard has to follow links too.
    const std::string ws = root.path() + "/proj";
    stdfs::create_directories(ws + "/sub");
    stdfs::create_directories(root.path() + "/proj2");
    stdfs::create_symlink(root.path() + "/proj2", ws + "/out");
    { std::ofstream(root.path() + "/proj2/readable") << "r"; }

    // The attempt function turns a PermissionError into its text, while another exception ends the
    // script and shows up in the exit code. The modes w, a and x are writes; r and rb are reads.
    const std::string code = R"(
def attempt(path, mode):
    try:
        with open(path, mode) as f:
            pass
        return 'ok'
    except PermissionError as e:
        return str(e)
for path, mode in [('inside.txt', 'w'), ('sub/a.txt', 'a'), ('../proj2/x', 'w'),
                   ('out/y', 'x'), ('../proj2/readable', 'r'), ('../proj2/readable', 'rb')]:
    print(path, mode, attempt(path, mode))
)";
    // The workspace is also the working directory, so the relative paths in the script are
    // resolved against it.
    auto out = run_script(ws, code, ws);
    EXPECT_EQ(out.exit_code, 0) << out.stderr_bytes;
    // The message repeats the path as the script spelt it, so the link case names out/y and not
    // the place in proj2 it leads to.
    EXPECT_EQ(out.stdout_bytes,
              "inside.txt w ok\n"
              "sub/a.txt a ok\n"
              "../proj2/x w Cannot write outside workspace: ../proj2/x\n"
              "out/y x Cannot write outside workspace: out/y\n"
              "../proj2/readable r ok\n"
              "../proj2/readable rb ok\n");
    // The refusal has to come before the real open, since mode "w" would already have created the
    // file.
    EXPECT_FALSE(stdfs::exists(root.path() + "/proj2/x"));

    // With no workspace every write is allowed.
    auto free = run_script("", "open('../proj2/z', 'w').close()\nprint('written')", ws);
    EXPECT_EQ(free.stdout_bytes, "written\n");
}

// The file tools' rule inside the script: a workspace at the home folder holds
// the program's data and configuration folders and the shell's start-up file.
TEST(SandboxScript, TheProgramsOwnFilesStayShutAndFilesThatRunLaterUnwritten) {
    test::TempDir root;
    const std::string home = root.path() + "/home", outside = root.path() + "/outside";
    const std::string runtime_file = home + "/data/velsor/python-standalone/lib/site.py";
    // The files exist beforehand because "r" and "r+" need an existing file; otherwise a
    // FileNotFoundError would hide the guard's answer. The path .git/hooks/pre-commit is left out
    // on purpose and is checked at the end.
    for (const std::string& file : {home + "/data/velsor/settings.json", home + "/config/velsor/secret-key",
                                    runtime_file, home + "/.bashrc", home + "/notes.md", home + "/.git/config",
                                    outside + "/x"}) {
        stdfs::create_directories(stdfs::path(file).parent_path());
        std::ofstream(file) << "x";
    }
    // The home and both XDG folders point into the temporary tree before the script is built and
    // stay so until the test ends. This is what makes data/velsor and config/velsor the program's
    // own folders here.
    test::ScopedEnv env({{"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt}, {"USERPROFILE", std::nullopt},
                         {"HOME", home}, {"XDG_DATA_HOME", home + "/data"}, {"XDG_CONFIG_HOME", home + "/config"}});
    // The order of the rows is the order of the expected lines below. The bundled runtime may be
    // read but not written, .bashrc may be read but not appended to, and "r+" counts as a write.
    const std::pair<std::string, std::string> cases[] = {
        {home + "/data/velsor/settings.json", "r"},
        {home + "/config/velsor/secret-key", "rb"},
        {runtime_file, "r"},
        {runtime_file, "w"},
        {home + "/.bashrc", "a"},
        {home + "/.bashrc", "r"},
        {home + "/.git/hooks/pre-commit", "w"},
        {home + "/.git/config", "r+"},
        {home + "/notes.md", "r+"},
        {outside + "/x", "r+"},
    };
    // The path is cut out of the message, so the expected text does not depend on the temporary
    // folder's name.
    std::string code = "def attempt(path, mode):\n"
                       "    try:\n"
                       "        with open(path, mode):\n"
                       "            return 'ok'\n"
                       "    except PermissionError as e:\n"
                       "        return str(e).replace(path, '')\n";
    for (const auto& [path, mode] : cases) code += "print(attempt(" + python_text_literal(path) + ", '" + mode + "'))\n";
    // With the home folder as workspace, the workspace rule can refuse just the last row; the
    // other refusals must come from the rules about particular places.
    auto out = run_script(home, code, home);
    EXPECT_EQ(out.exit_code, 0) << out.stderr_bytes;
    EXPECT_EQ(out.stdout_bytes,
              "Cannot open Velsor's own files: \n"
              "Cannot open Velsor's own files: \n"
              "ok\n"
              "Cannot open Velsor's own files: \n"
              "Cannot write a file that runs later: \n"
              "ok\n"
              "Cannot write to sensitive path: \n"  // a git folder's entries, as write_file refuses them
              "Cannot write to sensitive path: \n"
              "ok\n"
              "Cannot write outside workspace: \n");
    // The hooks folder was never made, so a real open would have raised FileNotFoundError, which
    // the script does not catch. The clean exit together with this check shows that the guard
    // answered first.
    EXPECT_FALSE(stdfs::exists(home + "/.git/hooks/pre-commit"));
}

// The places of the file tools' table, each written through "./" and ".."
// spellings the guard resolves: the script cannot ask, so it is refused.
TEST(SandboxScript, FilesThatRunLaterAreRefusedByPlaceHoweverSpelt) {
    test::TempDir root;
    const std::string home = root.path() + "/home";
    stdfs::create_directories(home + "/a");  // for the spelling through "a/..", which the system resolves
    // HEAD, objects and refs together are what git takes for a repository folder. Its config names
    // ci/hooks as the hooks folder, which is why proj/ci/hooks/pre-commit is refused below while
    // proj/ci/other/x opens.
    stdfs::create_directories(home + "/proj/.git/objects");
    stdfs::create_directories(home + "/proj/.git/refs");
    std::ofstream(home + "/proj/.git/HEAD") << "ref: refs/heads/main\n";
    std::ofstream(home + "/proj/.git/config") << "[core]\n\thooksPath = ci/hooks\n";
    // With the XDG variables unset, the usual .config and .local/share under the home folder
    // apply, and no Python or git variable of the machine running the test can move a place.
    test::ScopedEnv env({{"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt}, {"USERPROFILE", std::nullopt},
                         {"HOME", home}, {"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt},
                         {"PYTHONUSERBASE", std::nullopt}, {"GIT_CONFIG_GLOBAL", std::nullopt}});
    const char* refused[] = {
        ".bash_aliases", ".gitconfig", ".config/git/config", ".local/bin/git",
        ".local/lib/python3.11/site-packages/evil.pth", ".config/environment.d/x.conf",
        ".local/share/applications/x.desktop", ".config/mimeapps.list", ".config/pip/pip.conf", ".vimrc",
        ".config/nvim/init.lua", ".inputrc", "proj/.husky/pre-commit", "proj/ci/hooks/pre-commit",
        "proj/.git/modules/sub/hooks/post-checkout",
        // Every hidden entry below the top, desktop entries anywhere, and whatever makes a git folder.
        ".config/lesskey", ".cargo/config.toml", ".ipython/profile_default/startup/x.py", "proj/.vscode/tasks.json",
        "x/.git", ".local/lib/python3.11/notes.txt", "Desktop/app.desktop", "gd/HEAD", "proj/.git/description",
    };
    // The parent folder is made first, through realpath, so that a permitted place such as
    // notes/a.md can really be opened. Without it the open would end in an uncaught
    // FileNotFoundError.
    std::string code = "import os\n"
                       "def attempt(path):\n"
                       "    os.makedirs(os.path.dirname(os.path.realpath(path)), exist_ok=True)\n"
                       "    try:\n"
                       "        with open(path, 'w'):\n"
                       "            return 'ok'\n"
                       "    except PermissionError as e:\n"
                       "        return str(e).replace(path, '')\n";
    std::string expected;
    for (const char* place : refused) {
        // Every place is tried in three spellings, for example .vimrc, ./.vimrc and a/../.vimrc.
        // The 24 places therefore give 72 lines, with `expected` growing in step with the script.
        for (const std::string& spelt : {std::string(place), "./" + std::string(place), "a/../" + std::string(place)}) {
            code += "print(attempt(" + python_text_literal(spelt) + "))\n";
            // A git folder's entries are refused as write_file refuses them.
            expected += std::string_view(place).contains(".git/") ? "Cannot write to sensitive path: \n"
                                                                   : "Cannot write a file that runs later: \n";
        }
    }
    // Near neighbours of the refused places, which guard against refusing too much. The folder gd2
    // has objects and config but no HEAD, so it is not taken for a git folder.
    for (const char* open_place : {"notes.md", "proj/ci/other/x", "notes/a.md", "gd2/objects/x", "gd2/config"}) {
        code += "print(attempt(" + python_text_literal(open_place) + "))\n";
        expected += "ok\n";
    }
    auto out = run_script(home, code, home);
    EXPECT_EQ(out.exit_code, 0) << out.stderr_bytes;
    EXPECT_EQ(out.stdout_bytes, expected);
    // A refused path must not exist afterwards, which rules out an open that created the file
    // before the refusal was raised.
    for (const char* place : refused) EXPECT_FALSE(stdfs::exists(home + "/" + place)) << place;
}

// Python's guard is fed the tools' table: for each place it opens what the
// tools open unasked and refuses what they ask about or refuse (it cannot
// ask), whatever name the path goes by on the way.
TEST(SandboxScript, TheGuardDecidesAsTheToolsTableDoes) {
    test::TempDir root;
    const std::string home = root.path() + "/home";
    auto put = [&](const std::string& relative, const std::string& bytes) {
        stdfs::create_directories(stdfs::path(home + "/" + relative).parent_path());
        std::ofstream(home + "/" + relative) << bytes;
    };
    // The target is stored as given, so a relative one is read from the link's own folder:
    // .config/i3 needs "../dotfiles/i3", while .netrc in the home folder needs "dotfiles/netrc".
    auto link = [&](const std::string& target, const std::string& relative) {
        stdfs::create_directories(stdfs::path(home + "/" + relative).parent_path());
        stdfs::create_symlink(target, home + "/" + relative);
    };
    put("dotfiles/netrc", "machine h\n");
    put("dotfiles/kube/config", "users: []\n");
    put("dotfiles/i3/config", "exec x\n");
    link("dotfiles/netrc", ".netrc");
    link("dotfiles/kube", ".kube");
    link("../dotfiles/i3", ".config/i3");
    put("proj/.git/HEAD", "ref: refs/heads/main\n");
    stdfs::create_directories(home + "/proj/.git/objects");
    stdfs::create_directories(home + "/proj/.git/refs");
    put("proj/.git/config", "[core]\n\tbare = false\n");
    put("proj/scripts/hooks/pre-commit", "#!/bin/sh\n");
    // This link makes proj/scripts/hooks/pre-commit a script that git runs, although its own path
    // lies outside .git. The table below appends to it under that plain name and expects the
    // refusal that the hook's name would get.
    link("../../scripts/hooks/pre-commit", "proj/.git/hooks/pre-commit");
    put("proj/.env", "TOKEN=x\n");
    link(".env", "proj/settings.txt");
    for (const char* plain : {"proj/src/auth/credentials.py", "proj/docs/credentials.md", "proj/.env.example",
                              "proj/certs/ca.pem", "proj/notes.md", "proj/.gitignore", "proj/.github/workflows/ci.yml"})
        put(plain, "plain\n");
    // PATH and PYTHONPATH each name a folder under the home, so a file written there could later
    // be run or imported. That gives the rows for opt/tools and srv/pylib their meaning.
    test::ScopedEnv env({{"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt}, {"USERPROFILE", std::nullopt},
                         {"HOME", home}, {"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt},
                         {"PYTHONUSERBASE", std::nullopt}, {"GIT_CONFIG_GLOBAL", std::nullopt},
                         {"PATH", "/usr/bin:" + home + "/opt/tools"}, {"PYTHONPATH", home + "/srv/pylib"}});
    for (const char* folder : {"proj/sub", "opt/tools", "srv/pylib"}) stdfs::create_directories(home + "/" + folder);
    // The 16 rows above the inner comment are harmful and the 9 below it are ordinary. Linked
    // files appear under both names, .netrc and dotfiles/netrc, to show that the name used makes
    // no difference. The row with getpid() names the test's own process, which is a different one
    // from the interpreter's.
    const std::pair<std::string, std::string> cases[] = {
        {".netrc", "r"}, {"dotfiles/netrc", "r"}, {".kube/config", "r"}, {"dotfiles/kube/config", "r"},
        {"proj/.env", "r"}, {"proj/settings.txt", "r"}, {".config/i3/config", "a"}, {"dotfiles/i3/config", "a"},
        {"proj/scripts/hooks/pre-commit", "a"}, {"proj/.envrc", "w"}, {".lesskey", "w"}, {"proj/.git/hooks/x", "w"},
        {"opt/tools/run", "w"}, {"srv/pylib/sitecustomize.py", "w"},
        {"/proc/self/environ", "r"}, {"/proc/" + std::to_string(::getpid()) + "/environ", "r"},
        // Ordinary work.
        {"proj/src/auth/credentials.py", "r"}, {"proj/docs/credentials.md", "r"}, {"proj/.env.example", "r"},
        {"proj/certs/ca.pem", "r"}, {"proj/notes.md", "a"}, {"proj/.gitignore", "a"},
        {"proj/.github/workflows/ci.yml", "a"}, {"proj/sub/.bashrc", "w"}, {"dotfiles/README.md", "w"},
    };
    // Taken once the files, links and variables are in place, so that the tools' judgement and the
    // script's guard describe the same home.
    const fs::ToolBoundary boundary = fs::ToolBoundary::current();
    std::string code = "def attempt(path, mode):\n"
                       "    try:\n"
                       "        with open(path, mode):\n"
                       "            return 'opened'\n"
                       "    except PermissionError as e:\n"
                       "        return 'refused'\n";
    std::string expected;
    size_t refused = 0;
    for (const auto& [path, mode] : cases) {
        const std::string absolute = path.starts_with('/') ? path : home + "/" + path;
        // Enough for this table, whose modes are r, a and w; a row with "rb" would be counted as a
        // write.
        const bool writing = mode != "r";
        // Only the verdict Open lets the script through. Any other verdict counts as refused,
        // since the script has nobody to ask.
        const bool tools_open = boundary.judge(fs::names_of(absolute), writing).verdict == fs::Verdict::Open;
        refused += !tools_open;
        code += "print(attempt(" + python_text_literal(absolute) + ", '" + mode + "'))\n";
        expected += tools_open ? "opened\n" : "refused\n";
    }
    // The expected lines come from the tools' own table, so the two sides could agree and both be
    // wrong, for example by opening everything. The fixed number ties the result to the 16 harmful
    // rows.
    EXPECT_EQ(refused, 16u) << "the harmful half of the table";
    auto out = run_script(home, code, home);
    EXPECT_EQ(out.exit_code, 0) << out.stderr_bytes;
    EXPECT_EQ(out.stdout_bytes, expected);
    // Two of the refused writes are looked for on disk, so a guard that reported a refusal after
    // creating the file would be noticed.
    EXPECT_FALSE(stdfs::exists(home + "/proj/.envrc"));
    EXPECT_FALSE(stdfs::exists(home + "/srv/pylib/sitecustomize.py"));
}

}  // namespace
}  // namespace velsor::python
