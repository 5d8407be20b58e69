// Figures for the file workspace, measured on the functions themselves:
// read_file of 10 MB of UTF-8 and of GBK, list_directory of 10,000 entries,
// search_files over 100,000 files. Run by hand; prints one line per figure.
//
//   velsor_fs_bench [work-folder]     (default: a fresh folder under /tmp, removed after)

#include "fs/fs_commands.hpp"
#include "fs/text_decoding.hpp"

#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The median of the runs; the slowest (usually the first, cold one) goes to `worst`.
double median_ms(int runs, const std::function<void()>& body, double* worst = nullptr) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    if (worst) *worst = times.back();
    return times[times.size() / 2];
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string to_gb18030(const std::string& utf8) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    std::string out(utf8.size() * 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    char* o = out.data();
    size_t in_left = utf8.size(), out_left = out.size();
    iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

std::string repeat_to(const std::string& unit, size_t size) {
    std::string out;
    while (out.size() + unit.size() <= size) out += unit;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path work;
    bool remove_after = argc < 2;
    if (argc >= 2) {
        work = argv[1];
        std::filesystem::create_directories(work);
    } else {
        std::string pattern = "/tmp/velsor-fs-bench-XXXXXX";
        work = ::mkdtemp(pattern.data());
    }

    const std::string paragraph =
        "# Notes 笔记\n\nThe quick brown fox jumps over the lazy dog. 敏捷的棕色狐狸跳过了懒狗。"
        "Markdown 文档，含有中文与 English text, numbers 12345 and punctuation！\n";
    const std::string utf8 = repeat_to(paragraph, 10'000'000);
    const std::string gbk = repeat_to(to_gb18030(paragraph), 10'000'000);
    write_file(work / "utf8.md", utf8);
    write_file(work / "gbk.md", gbk);

    std::filesystem::create_directories(work / "listing");
    for (int i = 0; i < 10'000; ++i) {
        auto entry = work / "listing" / fmt::format("Entry-{:05}.md", (i * 7919) % 10'000);
        if (i % 10 == 0) std::filesystem::create_directory(entry);
        else std::ofstream(entry).put('x');
    }
    for (int a = 0; a < 100; ++a)
        for (int b = 0; b < 10; ++b) {
            auto folder = work / "tree" / fmt::format("dir{:03}", a) / fmt::format("sub{}", b);
            std::filesystem::create_directories(folder);
            for (int c = 0; c < 100; ++c) std::ofstream(folder / fmt::format("note-{:03}.md", c));
        }

    const double mb_utf8 = utf8.size() / 1e6, mb_gbk = gbk.size() / 1e6;
    std::string utf8_copy = utf8;
    double decode_utf8 = median_ms(15, [&] { auto s = velsor::fs::decode_text(std::string(utf8)); });
    double copy_only = median_ms(15, [&] { auto s = std::string(utf8); utf8_copy.swap(s); });
    double worst_utf8 = 0, worst_gbk = 0;
    double read_utf8 = median_ms(15, [&] { auto r = velsor::fs::read_file((work / "utf8.md").native()); }, &worst_utf8);
    double read_gbk = median_ms(15, [&] { auto r = velsor::fs::read_file((work / "gbk.md").native()); }, &worst_gbk);
    double list = median_ms(21, [&] { auto r = velsor::fs::list_directory((work / "listing").native()); });
    double search = median_ms(7, [&] { auto r = velsor::fs::search_files((work / "tree").native(), "no-such-name"); });
    double search_hit = median_ms(7, [&] { auto r = velsor::fs::search_files((work / "tree").native(), "note-099"); });

    fmt::print("decode_text UTF-8 in memory   {:8.2f} ms  {:6.2f} GB/s ({:.1f} MB; copy alone {:.2f} ms)\n",
               decode_utf8, mb_utf8 / decode_utf8, mb_utf8, copy_only);
    fmt::print("read_file UTF-8 10 MB         {:8.2f} ms  {:6.2f} GB/s (slowest run {:.2f} ms)\n", read_utf8,
               mb_utf8 / read_utf8, worst_utf8);
    fmt::print("read_file GBK 10 MB           {:8.2f} ms  {:6.2f} GB/s (slowest run {:.2f} ms)\n", read_gbk,
               mb_gbk / read_gbk, worst_gbk);
    fmt::print("list_directory 10,000 entries {:8.2f} ms\n", list);
    fmt::print("search_files 100,000 files    {:8.2f} ms  (no match: the whole tree)\n", search);
    fmt::print("search_files 100,000 files    {:8.2f} ms  (stops at 50 matches)\n", search_hit);

    if (remove_after) std::filesystem::remove_all(work);
    return 0;
}
