#pragma once
// What both backends answer for a page request, independent of how it travels.

#include "app_config/app_context.hpp"
#include "shell/file_range_stream.hpp"
#include "shell/shell.hpp"

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velsor::shell {

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set instead of `body` for a local file: `stream_length` bytes read in
    // chunks while they are sent.
    InputStreamRef stream;
    uint64_t stream_length = 0;
};

// The document's policy: the compiled-in one, plus the hashes of the scripts the
// shell injects and the sources the web view needs for the page's own calls.
std::string served_policy(const app_config::AppContext& context);

// An interface file from the embedded table ("/" means "/index.html").
HttpResponse serve_app_asset(const app_config::AppContext& context, std::string_view path);

// The status of a picture refused for the pixels its header declares (over
// kPicturePixelLimit); the body is {"refused":"picture too large","width":W,"height":H}.
inline constexpr int kPictureTooLarge = 422;

// A local file for the page (images, PDFs): regular files only, the guard
// applied, byte ranges answered with 206, a picture declaring more pixels than
// kPicturePixelLimit refused with kPictureTooLarge. The file is opened, not read: the
// answer carries a stream. Every answer forbids running the file as a page of
// the application's origin (a local SVG or HTML file would otherwise get the
// page's command access).
HttpResponse serve_local_file(const std::string& path, const std::optional<std::string>& range_header,
                              const AssetGuard& guard);

// "%2Fhome%2Fa%20b.png" → "/home/a b.png"; nullopt for a bad escape or a NUL.
std::optional<std::string> percent_decode(std::string_view text);

// A command name or menu item id from a request path (`what` names it in the
// error): percent-decoded, and UTF-8 text as every name the page sends is. A
// file's path, which may be any bytes, is decoded with percent_decode alone.
std::expected<std::string, std::string> decode_path_name(std::string_view text, std::string_view what);

}  // namespace velsor::shell
