#include "shell/responses.hpp"

#include "shell/picture_size.hpp"

#include "util/mime_types.hpp"
#include "util/utf8.hpp"
#include "util/unique_fd.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>

namespace velsor::shell {

std::string served_policy(const app_config::AppContext& context) {
    std::string policy = context.config.security.csp;
    auto extend = [&](std::string_view directive, const std::string& extra) {
        auto at = policy.find(directive);
        if (at == std::string::npos) return;
        auto end = policy.find(';', at);
        if (end == std::string::npos) end = policy.size();
        policy.insert(end, " " + extra);
    };
    std::string hashes;
    for (const auto& h : context.assets.script_hashes) hashes += (hashes.empty() ? "" : " ") + h;
    if (!hashes.empty()) extend("script-src", hashes);
    // The page calls its commands on its own origin (the app scheme in the window,
    // plain HTTP in serve mode), which the compiled-in connect-src does not name.
    // The assistant panel also calls the configured model service itself.
    extend("connect-src", "'self' https: http:");
    // Frames may hold the application's own pages and blob: documents; the
    // HTML view's inline (srcdoc) page needs no entry and inherits the rest.
    policy += "; frame-src 'self' blob:";
    // No other page may show the application inside a frame of its own.
    policy += "; frame-ancestors 'none'";
    return policy;
}

HttpResponse serve_app_asset(const app_config::AppContext& context, std::string_view path) {
    if (path.empty() || path == "/") path = "/index.html";
    const auto* asset = context.assets.find(path);
    if (!asset) return {404, "text/plain", "Not found", {}};
    auto body = app_config::file_contents(*asset);
    if (!body) return {500, "text/plain", "Corrupt embedded file", {}};
    HttpResponse response{200, std::string(mime_type_for_path(path)), std::move(*body), {}};
    if (response.content_type == "text/html") {
        response.headers.emplace_back("Content-Security-Policy", served_policy(context));
        response.headers.emplace_back("Cache-Control", "no-store");
    }
    return response;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            unsigned value = 0;
            auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            if (ec != std::errc{} || p != text.data() + i + 3) return std::nullopt;
            c = static_cast<char>(value);
            i += 2;
        }
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

std::expected<std::string, std::string> decode_path_name(std::string_view text, std::string_view what) {
    auto decoded = percent_decode(text);
    if (!decoded) return std::unexpected(fmt::format("the {} has a bad percent escape or a NUL", what));
    if (!utf8::is_valid(*decoded)) return std::unexpected(fmt::format("the {} is not UTF-8 text", what));
    return std::move(*decoded);
}

namespace {

// A local file is shown, never run as part of the program's pages: a type that
// would run script on the program's own origin is served as plain bytes.
std::string_view local_type(std::string_view path) {
    std::string_view type = mime_type_for_path(path);
    if (type == "text/html" || type == "text/javascript") return "application/octet-stream";
    return type;
}

// "bytes=a-b", "bytes=a-", "bytes=-n" → [first, last]; nullopt when unsatisfiable.
std::optional<std::pair<uint64_t, uint64_t>> parse_range(std::string_view header, uint64_t size) {
    constexpr std::string_view prefix = "bytes=";
    if (!header.starts_with(prefix) || size == 0) return std::nullopt;
    header.remove_prefix(prefix.size());
    if (header.find(',') != std::string_view::npos) header = header.substr(0, header.find(','));
    auto dash = header.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view s, uint64_t& v) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return !s.empty() && ec == std::errc{} && p == s.data() + s.size();
    };
    uint64_t first = 0, last = size - 1;
    auto a = header.substr(0, dash), b = header.substr(dash + 1);
    if (a.empty()) {
        uint64_t suffix;
        if (!number(b, suffix) || suffix == 0) return std::nullopt;
        first = suffix >= size ? 0 : size - suffix;
    } else {
        if (!number(a, first) || first >= size) return std::nullopt;
        if (!b.empty()) {
            if (!number(b, last) || last < first) return std::nullopt;
            last = std::min(last, size - 1);
        }
    }
    return std::pair{first, last};
}

}  // namespace

HttpResponse serve_local_file(const std::string& path, const std::optional<std::string>& range_header,
                              const AssetGuard& guard) {
    auto answer = [](HttpResponse response) {
        response.headers.emplace_back("Content-Security-Policy", "sandbox; default-src 'none'");
        response.headers.emplace_back("X-Content-Type-Options", "nosniff");
        return response;
    };
    auto plain = [&](int status, const char* text) { return answer({status, "text/plain", text, {}}); };
    if (path.empty() || path.find('\0') != std::string::npos) return plain(400, "Bad path");
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    if (ec) return plain(404, "Not found");
    if (guard && (!guard(path) || !guard(canonical))) return plain(403, "Forbidden");
    // Non-blocking, so that a FIFO given as a path cannot hold the caller.
    UniqueFd fd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return plain(404, "Not found");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return plain(404, "Not found");
    uint64_t size = static_cast<uint64_t>(st.st_size), first = 0, last = size ? size - 1 : 0;
    // Whatever names the file (a document's picture, the picture viewer, an
    // address written into a page), the engine never gets a picture it would
    // decode to gigabytes; the page learns the size to say so.
    if (auto declared = declared_picture_size(fd.get(), size); declared && declared->pixels() > kPicturePixelLimit)
        return answer({kPictureTooLarge, "application/json",
                       fmt::format(R"({{"refused":"picture too large","width":{},"height":{}}})", declared->width,
                                   declared->height),
                       {}});
    HttpResponse response{200, std::string(local_type(path)), {}, {{"Accept-Ranges", "bytes"}}};
    if (range_header) {
        auto range = parse_range(*range_header, size);
        if (!range)
            return answer({416, "text/plain", "Range not satisfiable", {{"Content-Range", fmt::format("bytes */{}", size)}}});
        std::tie(first, last) = *range;
        response.status = 206;
        response.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, size));
    }
    response.stream_length = size ? last - first + 1 : 0;
    response.stream = file_range_stream_new(std::move(fd), first, response.stream_length);
    return answer(std::move(response));
}

}  // namespace velsor::shell
