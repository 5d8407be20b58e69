/*
 * Tests the shell's helpers around local files: range requests, the guard on paths, percent
 * decoding, accelerator text and the saved window state. The file tests write real files into a
 * temporary folder, call the function directly and compare status, headers and bytes. No window or
 * server is started. Streamed answers are drained through a helper so that the bytes themselves
 * are compared, not just the announced length.
 */
#include "shell/backend_common.hpp"
#include "shell/responses.hpp"
#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace velsor::shell;
namespace fs = std::filesystem;

namespace {
struct TempDir {
    // The process id keeps two test processes running at once out of each other's folder. Tests
    // within one process share the name, so each must let its TempDir go before the next one
    // creates it.
    fs::path path = fs::temp_directory_path() / ("velsor-shell-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};
std::string header(const HttpResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    // A missing header reads as empty text, which is how the 200 row below states that no
    // Content-Range is expected.
    return {};
}
// What a backend would send: the streamed bytes, or the body in memory.
std::string sent(const HttpResponse& r) {
    // Without a stream the answer is already whole in memory.
    if (!r.stream) return r.body;
    std::string out;
    char buffer[3];  // small reads cross the range's end on purpose
    for (;;) {
        gssize n = g_input_stream_read(r.stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        // Zero is the end of the stream and a negative count an error; either one ends the loop,
        // and the length check below then exposes a stream cut short.
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(out.size(), r.stream_length);
    return out;
}
}  // namespace

TEST(LocalFiles, ServesRangesOfRegularFilesOnly) {
    TempDir dir;
    auto file = dir.path / "a b.png";
    // The unnamed ofstream is destroyed at the end of this statement, which flushes the ten bytes
    // before anything reads them.
    std::ofstream(file) << "0123456789";
    struct Case { std::optional<std::string> range; int status; std::string body; std::string content_range; };
    const Case cases[] = {
        {std::nullopt, 200, "0123456789", ""},
        {"bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=4-2", 416, "", "bytes */10"},
        {"items=1-2", 416, "", "bytes */10"},
    };
    for (const auto& c : cases) {
        auto r = serve_local_file(file.string(), c.range, {});
        EXPECT_EQ(r.status, c.status) << c.range.value_or("none");
        if (c.status != 416) EXPECT_EQ(sent(r), c.body);
        EXPECT_EQ(header(r, "Content-Range"), c.content_range);
    }
    EXPECT_EQ(serve_local_file(file.string(), std::nullopt, {}).content_type, "image/png");
    EXPECT_EQ(serve_local_file(dir.path.string(), std::nullopt, {}).status, 404);  // a folder
    EXPECT_EQ(serve_local_file((dir.path / "missing").string(), std::nullopt, {}).status, 404);
    // The explicit length of 11 keeps the zero byte inside the string; built from the bare literal
    // it would end at "/etc".
    EXPECT_EQ(serve_local_file(std::string("/etc\0passwd", 11), std::nullopt, {}).status, 400);
}

TEST(LocalFiles, GuardRefusesThroughLinksToo) {
    TempDir dir;
    fs::create_directories(dir.path / "secret");
    std::ofstream(dir.path / "secret" / "key") << "k";
    fs::create_symlink(dir.path / "secret" / "key", dir.path / "innocent.png");
    // The link's own path does not hold the word "secret", so its 403 shows that the guard is
    // asked about the path the link leads to.
    AssetGuard guard = [](const fs::path& p) { return p.string().find("secret") == std::string::npos; };
    EXPECT_EQ(serve_local_file((dir.path / "secret" / "key").string(), std::nullopt, guard).status, 403);
    EXPECT_EQ(serve_local_file((dir.path / "innocent.png").string(), std::nullopt, guard).status, 403);
}

TEST(Paths, PercentDecoding) {
    EXPECT_EQ(percent_decode("%2Fhome%2Fa%20b.png"), "/home/a b.png");
    EXPECT_EQ(percent_decode("%E4%B8%AD.md"), "\xE4\xB8\xAD.md");
    EXPECT_EQ(percent_decode("plain"), "plain");
    // A cut escape, digits that are not hexadecimal and an encoded zero byte give no value at all,
    // rather than a partly decoded text.
    EXPECT_FALSE(percent_decode("%2"));
    EXPECT_FALSE(percent_decode("%zz"));
    EXPECT_FALSE(percent_decode("a%00b"));
}

TEST(Menu, AcceleratorText) {
    // "CmdOrCtrl" sets the primary flag, and the part after the last plus sign becomes the key. A
    // literal plus is spelled "Plus", since the sign itself separates the parts.
    auto a = parse_accelerator("CmdOrCtrl+Shift+S");
    EXPECT_TRUE(a.primary && a.shift && !a.alt);
    EXPECT_EQ(a.key, "S");
    auto b = parse_accelerator("Alt+F4");
    EXPECT_TRUE(b.alt && !b.primary);
    EXPECT_EQ(b.key, "F4");
    EXPECT_EQ(parse_accelerator("CmdOrCtrl+Plus").key, "Plus");
    EXPECT_EQ(parse_accelerator("F11").key, "F11");
}

TEST(WindowState, OnlyWellFormedStateIsRestored) {
    TempDir dir;
    auto write = [&](const std::string& text) { std::ofstream(dir.path / "window-state.json") << text; };
    struct Case { const char* text; bool loads; bool maximized; };
    // A width of zero or of the wrong type rejects the whole state, while a "maximized" that is
    // not a boolean only counts as false. The position may be left out.
    const Case cases[] = {
        {R"({"width":900,"height":700,"maximized":true,"x":5,"y":6})", true, true},
        {R"({"width":900,"height":700,"maximized":1})", true, false},
        {R"({"width":900,"height":700,"maximized":"yes"})", true, false},
        {R"({"width":0,"height":700})", false, false},
        {R"({"width":"900","height":700})", false, false},
        {R"([1,2])", false, false},
        {"not json", false, false},
    };
    for (const auto& c : cases) {
        write(c.text);
        auto state = load_window_state(dir.path);
        EXPECT_EQ(state.has_value(), c.loads) << c.text;
        if (state) EXPECT_EQ(state->maximized, c.maximized) << c.text;
    }
    // The save overwrites the malformed text left by the last row, so this also shows that a bad
    // file does not stop later saves.
    save_window_state(dir.path, {1000, 650, 10, 20, false});
    auto saved = load_window_state(dir.path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width, 1000);
    EXPECT_EQ(saved->y, 20);
}
