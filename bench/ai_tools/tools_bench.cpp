// Figures for the assistant's heavier tools, run by hand (bench/ai_tools/run.sh).
//   grep_files over 10,000 files / 200 MB without a hit (target <= 1 s)
//   diff_files of two 10,000-line files (target <= 1 s, peak <= 250 MB)
//   run_shell of a command printing 1 GB (memory must stay bounded)
//   the shell rating of git looks, each beside the look run by git itself, at
//   100 and 100,000 commits (target: rating <= 1.2 x the look + 20 ms)
//   head -5 and ls -la of a 1 GB file, rating and run (target <= 50 ms)
//   grep_files over 10,000 small files, and the second read it no longer makes
//   the door's scan of a 4 MB result: ordinary text, and text dense with the
//   words its signs start from

#include "ai/tools/file_tools.hpp"
#include "ai/tools/run_shell.hpp"
#include "ai/tools/shell_risk.hpp"
#include "util/secret_signs.hpp"

#include <fmt/format.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

using namespace velsor::ai::tools;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: {} WORK_FOLDER [grep|diff|shell|gitlook]...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path work = argv[1];
    std::filesystem::create_directories(work);
    const std::string cwd = std::filesystem::canonical(work).native();
    auto wanted = [&](std::string_view name) {
        if (argc == 2) return true;
        for (int i = 2; i < argc; ++i)
            if (name == argv[i]) return true;
        return false;
    };

    if (wanted("grep")) {
        // 10,000 files of 20 KB in 100 folders: 200 MB of text lines.
        std::string line = "The quick brown fox jumps over the lazy dog, again and again and again.\n";
        std::string body;
        while (body.size() < 20'000) body += line;
        for (int folder = 0; folder < 100; ++folder)
            for (int file = 0; file < 100; ++file)
                write_file(work / "grep" / fmt::format("d{:03}", folder) / fmt::format("f{:03}.txt", file), body);
        const auto start = Clock::now();
        const std::string out = grep_files_tool({{"dir", "grep"}, {"pattern", "needle-not-there"}}, cwd);
        fmt::print("grep_files, 10,000 files / {} MB, no hit: {:.3f} s ({})\n", body.size() * 10'000 / 1'000'000,
                   seconds_since(start), out);
    }

    if (wanted("diff")) {
        std::string a, b;
        for (int i = 0; i < 10'000; ++i) {
            a += fmt::format("line {} of the old text\n", i);
            b += i % 50 == 0 ? fmt::format("changed line {}\n", i) : fmt::format("line {} of the old text\n", i);
        }
        write_file(work / "a.txt", a);
        write_file(work / "b.txt", b);
        const long before = peak_rss_mib();
        const auto start = Clock::now();
        const std::string out = diff_files_tool({{"path_a", "a.txt"}, {"path_b", "b.txt"}}, cwd, work / "snapshots");
        fmt::print("diff_files, two 10,000-line files: {:.3f} s, peak RSS {} MiB (before {} MiB), {} bytes of diff\n",
                   seconds_since(start), peak_rss_mib(), before, out.size());
    }

    if (wanted("shell")) {
        const long before = peak_rss_mib();
        const auto start = Clock::now();
        const std::string out = run_shell_command("head -c 1000000000 /dev/zero | tr '\\0' a", cwd,
                                                  std::chrono::seconds(120));
        fmt::print("run_shell, 1 GB of output: {:.3f} s, peak RSS {} MiB (before {} MiB), {} bytes kept\n",
                   seconds_since(start), peak_rss_mib(), before, out.size());
    }
    if (wanted("gitlook")) {
        // N commits of three changed files each among 10,000, made by git fast-import; a working change on top.
        for (const int commits : {100, 100'000}) {
            const std::filesystem::path repo = work / fmt::format("repo-{}", commits);
            std::string stream;
            for (int c = 0; c < commits; ++c) {
                stream += fmt::format("commit refs/heads/main\ncommitter a <a@b> {} +0000\ndata 2\nc\n", 1'600'000'000 + c);
                for (int k = 0; k < 3; ++k) {
                    const std::string body = fmt::format("line {} {}\n", c, k);
                    stream += fmt::format("M 100644 inline d{}/f{}.md\ndata {}\n{}", (c * 7 + k) % 200, (c * 13 + k) % 50,
                                          body.size(), body);
                }
                stream += "\n";
            }
            write_file(work / "stream", stream);
            const std::string made = run_shell_command(
                fmt::format("git init -q {0} && cd {0} && git fast-import --quiet < ../stream && git reset -q --hard main && "
                            "echo change >> d0/f0.md",
                            repo.filename().native()),
                cwd, std::chrono::seconds(600));
            const std::string top = std::filesystem::canonical(repo).native();
            for (const char* look : {"git show", "git log -p -3", "git diff", "git diff HEAD~50", "git log -p",
                                     "git show HEAD~5:d0/f0.md", "git log --stat -20"}) {
                // git itself, its output thrown away, as the shell runs it.
                const auto git_start = Clock::now();
                run_shell_command(std::string(look) + " > /dev/null", top, std::chrono::seconds(300));
                const double git_seconds = seconds_since(git_start);
                const auto start = Clock::now();
                const ShellRisk risk = rate_shell_command(look, top);
                const double rating = seconds_since(start);
                const double bound = 1.2 * git_seconds + 0.020;
                fmt::print("{:>7} commits, '{}': rating {:.3f} s, git itself {:.3f} s, bound {:.3f} s: {} ({}){}\n",
                           commits, look, rating, git_seconds, bound, rating <= bound ? "within" : "OVER",
                           risk == ShellRisk::Safe ? "Safe" : "asks",
                           made.starts_with("(command completed") ? "" : " " + made);
            }
        }
    }

    if (wanted("bigfile")) {
        // A 1 GB log (sparse: the reads are what counts) with a few lines at its start.
        const std::filesystem::path big = work / "big.log";
        write_file(big, "first\nsecond\nthird\nfourth\nfifth\nsixth\n");
        std::filesystem::resize_file(big, 1'000'000'000);
        for (const char* command : {"head -5 big.log", "ls -la big.log"}) {
            const auto start = Clock::now();
            const ShellRisk risk = rate_shell_command(command, cwd);
            const std::string out = run_shell_command(command, cwd, std::chrono::seconds(60));
            const double taken = seconds_since(start);
            fmt::print("'{}' of a 1 GB file, rated and run: {:.3f} s (target 0.050 s: {}) ({}, {} bytes)\n", command, taken,
                       taken <= 0.050 ? "within" : "OVER", risk == ShellRisk::Safe ? "Safe" : "asks", out.size());
        }
    }

    if (wanted("smallfiles")) {
        // 20,000 files of 2 KB: the cost per file, where reading a file twice showed most.
        std::string body;
        while (body.size() < 2'000) body += "Credentials are read from the environment, never from a file.\n";
        for (int folder = 0; folder < 100; ++folder)
            for (int file = 0; file < 200; ++file)
                write_file(work / "small" / fmt::format("d{:03}", folder) / fmt::format("f{:03}.md", file), body);
        for (int round = 0; round < 2; ++round) {
            const auto start = Clock::now();
            const std::string out = grep_files_tool({{"dir", "small"}, {"pattern", "needle-not-there"}}, cwd);
            const double grep = seconds_since(start);
            // The whole-file read each file got before its lines were searched, which grep_files no longer makes.
            const auto read_start = Clock::now();
            size_t bytes = 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(work / "small")) {
                if (!entry.is_regular_file()) continue;
                std::ifstream in(entry.path(), std::ios::binary);
                char buffer[65536];
                while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes += static_cast<size_t>(in.gcount());
            }
            fmt::print("grep_files, 20,000 files of 2 KB (pass {}): {:.3f} s ({}); the second read it no longer makes: "
                       "{:.3f} s for {} MB\n",
                       round + 1, grep, out, seconds_since(read_start), bytes / 1'000'000);
        }
    }
    if (wanted("door")) {
        std::string prose;
        while (prose.size() < 4'000'000) prose += "The machine reads https://example.org/docs and the -----BEGIN CERTIFICATE----- line.\n";
        std::string dense;
        while (dense.size() < 4'000'000) dense += "Authorization: machine AKIAXXXXXXXXXXXXXXXX ghp_ xoxb- -----END RSA PRIVATE KEY----- s://\n";
        for (const auto& [name, text] : {std::pair{"ordinary text", &prose}, std::pair{"dense with sign words", &dense}}) {
            const auto start = Clock::now();
            const auto signs = velsor::find_secret_signs(*text);
            fmt::print("door scan of {} MB of {}: {:.3f} s, {} signs\n", text->size() / 1'000'000, name, seconds_since(start),
                       signs.size());
        }
    }
    return 0;
}
