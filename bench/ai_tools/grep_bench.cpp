// grep_files against ripgrep on the same folder, in one run, turn about:
//   ripgrep single-threaded (-j1), case-insensitive fixed string, hidden files
//   and ignore files treated as grep_files treats them; no hit, so both read
//   every byte. Then the peak memory of grep_files over one 256 MB line.
// Usage: velsor_grep_bench WORK_FOLDER [FOLDER_TO_SEARCH]

#include "ai/tools/file_tools.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

using namespace velsor::ai::tools;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 7;
constexpr const char* kNeedle = "needle-not-there";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A folder like a documentation and code tree: ~4,800 files of prose, code
// and Chinese text, ~93 MB, up to six folders deep.
void make_corpus(const std::filesystem::path& root) {
    std::mt19937 random(7);
    const std::vector<std::string> words = {
        "the",   "index",   "returns", "value", "function", "const", "data", "folder", "之",  "文档",
        "搜索", "配置",   "render",  "=>",    "{",        "}",     "for",  "while",  "if", "Markdown",
        "note",  "report", "(x)",     "0x1f",  "let",      "async", "await", "type",  "中文", "self"};
    std::lognormal_distribution<double> file_size(9.3, 1.0);
    std::uniform_int_distribution<size_t> line_words(0, 18), word(0, words.size() - 1), depth(0, 5);
    size_t total = 0;
    for (int file = 0; total < 93'000'000; ++file) {
        std::filesystem::path folder = root;
        const size_t levels = depth(random);
        for (size_t level = 0; level < levels; ++level) folder /= fmt::format("d{}", (file / (level + 3)) % 9);
        std::filesystem::create_directories(folder);
        std::string body;
        const auto size = static_cast<size_t>(std::min(file_size(random), 400'000.0));
        while (body.size() < size) {
            for (size_t i = line_words(random); i > 0; --i) body += words[word(random)] + ' ';
            body += '\n';
        }
        std::ofstream(folder / fmt::format("f{}.{}", file, file % 3 == 0 ? "md" : file % 3 == 1 ? "ts" : "txt"),
                      std::ios::binary)
            << body;
        total += body.size();
    }
}

double run_ripgrep(const std::filesystem::path& folder) {
    const std::string dir = folder.native();
    std::vector<const char*> argv = {"rg",       "-j1",      "-i",   "-F",     "--no-ignore", "--max-depth",
                                     "9",        "--no-messages", "-c", kNeedle, dir.c_str(),  nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rg", &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) {
        fmt::print(stderr, "ripgrep (rg) is not installed: apt-get install ripgrep\n");
        std::exit(2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return seconds_since(start);
}

struct Figures {
    double min, median, max;
};

Figures figures(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

long peak_rss_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: {} WORK_FOLDER [FOLDER_TO_SEARCH]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path work = argv[1];
    std::filesystem::path folder = argc > 2 ? std::filesystem::path(argv[2]) : work / "corpus";
    if (argc <= 2 && !std::filesystem::exists(folder)) make_corpus(folder);
    folder = std::filesystem::canonical(folder);

    size_t files = 0;
    uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) ++files, bytes += entry.file_size();
    }
    const std::string cwd = folder.parent_path().native();
    const nlohmann::json args = {{"dir", folder.filename().native()}, {"pattern", kNeedle}};

    std::vector<double> ours, theirs, ratios;
    grep_files_tool(args, cwd);  // warm the page cache for both
    run_ripgrep(folder);
    for (int round = 0; round < kRounds; ++round) {
        // Turn about, so that a drift of the machine's speed falls on both.
        double a = 0, b = 0;
        if (round % 2 == 0) b = run_ripgrep(folder);
        const auto start = Clock::now();
        const std::string out = grep_files_tool(args, cwd);
        a = seconds_since(start);
        if (round % 2 == 1) b = run_ripgrep(folder);
        if (out != "No matching content found") fmt::print(stderr, "grep_files found something: {}\n", out.substr(0, 200));
        ours.push_back(a), theirs.push_back(b), ratios.push_back(a / b);
    }
    const Figures a = figures(ours), b = figures(theirs), r = figures(ratios);
    fmt::print("grep, no hit, {} files / {:.0f} MB, {} rounds turn about (min / median / max)\n", files, bytes / 1e6,
               kRounds);
    fmt::print("  grep_files        {:.3f} / {:.3f} / {:.3f} s\n", a.min, a.median, a.max);
    fmt::print("  ripgrep -j1       {:.3f} / {:.3f} / {:.3f} s\n", b.min, b.median, b.max);
    fmt::print("  ratio, by round   {:.2f} / {:.2f} / {:.2f}   (goal <= 1.20)\n", r.min, r.median, r.max);

    // One line of 256 MB: what grep_files holds must not grow with it.
    const std::filesystem::path long_line = work / "long-line";
    std::filesystem::create_directories(long_line);
    {
        std::ofstream out(long_line / "one-line.txt", std::ios::binary);
        const std::string piece(1 << 20, 'a');
        for (int i = 0; i < 256; ++i) out << piece;
        out << "needle\n";
    }
    const long before = peak_rss_mib();
    const auto start = Clock::now();
    const std::string out = grep_files_tool({{"dir", "long-line"}, {"pattern", "needle"}}, work.native());
    fmt::print("grep_files over one 256 MB line: {:.3f} s, peak RSS {} MiB (before {} MiB), found: {}\n",
               seconds_since(start), peak_rss_mib(), before, out.starts_with("one-line.txt:1: ") ? "yes" : "NO");
    std::filesystem::remove_all(long_line);
    return 0;
}
