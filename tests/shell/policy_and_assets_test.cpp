/*
 * Checks what is compiled into the program: its identity and window settings, version comparison,
 * and the embedded page with its scripts, styles and policy. The tests share one context, built on
 * first use and only read afterwards. Assets are examined in two ways, through the serving
 * function as a page would receive them and directly in the table, where order, sizes and storage
 * form can be seen.
 */
#include "app_config/app_context.hpp"
#include "shell/responses.hpp"
#include "util/mime_types.hpp"

#include <gtest/gtest.h>

using namespace velsor;

namespace {
const app_config::AppContext& context() {
    // A function-local static is built once, at the first call, and the reference stays valid for
    // the rest of the run.
    static const auto c = app_config::generate_app_context(app_config::embedded_asset_table());
    return c;
}
std::string header(const shell::HttpResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return {};
}
}  // namespace

TEST(AppContext, CarriesTheCompiledInIdentityAndWindow) {
    const auto& c = context();
    EXPECT_EQ(c.config.identifier, "com.velsor.markdown");
    EXPECT_EQ(c.config.product_name, "Velsor");
    EXPECT_EQ(c.package.version.text(), "2.7.0");
    ASSERT_EQ(c.config.windows.size(), 1u);
    const auto& w = c.main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Velsor");
    EXPECT_EQ(w.width, 1100.0);
    EXPECT_EQ(w.height, 720.0);
    EXPECT_EQ(w.min_width, 680.0);
    EXPECT_EQ(w.min_height, 480.0);
    EXPECT_FALSE(w.max_width);
    EXPECT_FALSE(w.center);
    // The exact length makes an edit of the policy text fail here, even one that the searches
    // further down would not notice.
    EXPECT_EQ(std::string(app_config::content_security_policy).size(), 288u);
    EXPECT_EQ(c.updater_pubkey(), "");
    EXPECT_TRUE(c.updater_endpoint().ends_with("/releases/latest/download/latest.json"));
    // 262144 is 256 × 256 pixels of four bytes each.
    EXPECT_EQ(c.window_icon_rgba.size(), 262144u);
}

TEST(AppContext, VersionOrdering) {
    // The result of parse is dereferenced unchecked, so this shorthand is only for text known to
    // be well formed; the malformed ones below call parse themselves.
    auto v = [](const char* s) { return *app_config::SemanticVersion::parse(s); };
    EXPECT_GT(app_config::SemanticVersion::compare(v("2.7.1"), v("2.7.0")), 0);
    EXPECT_LT(app_config::SemanticVersion::compare(v("2.7.0-beta.1"), v("2.7.0")), 0);
    EXPECT_EQ(app_config::SemanticVersion::compare(v("v2.7.0"), v("2.7.0")), 0);
    EXPECT_GT(app_config::SemanticVersion::compare(v("10.0.0"), v("9.9.9")), 0);
    // Refused are a missing part, a part that is no number, a leading zero, empty text, and a dash
    // with no pre-release after it.
    for (const char* bad : {"2.7", "2.7.x", "02.7.0", "", "2.7.0-"}) EXPECT_FALSE(app_config::SemanticVersion::parse(bad)) << bad;
    // Pre-release precedence: identifiers left to right, numbers by value, numbers before words.
    const char* ascending[] = {"1.0.0-1",      "1.0.0-a",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0"};
    // Comparing neighbours is enough to pin the order of the list. "beta.2" before "beta.11" holds
    // only when identifiers are compared as numbers, since as text "11" would come first.
    for (size_t i = 1; i < std::size(ascending); ++i) {
        EXPECT_LT(app_config::SemanticVersion::compare(v(ascending[i - 1]), v(ascending[i])), 0) << ascending[i - 1] << " < " << ascending[i];
        EXPECT_TRUE(v(ascending[i - 1]) < v(ascending[i])) << "operator< agrees with compare";
    }
    EXPECT_TRUE(v("2.7.0") == v("v2.7.0"));
}

TEST(EmbeddedAssets, DocumentIsServedWithThePolicyAndInjectedScriptHashes) {
    auto r = shell::serve_app_asset(context(), "/index.html");
    // ASSERT stops the test here, as the checks below have no meaning without a served page.
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html");
    // The root holds the window's frame until the first render replaces it.
    EXPECT_NE(r.body.find("<div id=\"root\"><header class=\"toolbar\">"), std::string::npos);
    auto policy = header(r, "Content-Security-Policy");
    EXPECT_TRUE(policy.starts_with("default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-eval' blob:"));
    // Without this check an empty list would let the loop below pass without looking at anything.
    ASSERT_FALSE(context().assets.script_hashes.empty());
    for (const auto& h : context().assets.script_hashes) {
        // The opening quote and "sha256-" take 8 characters, the base64 of a 32-byte digest takes
        // 44, and the closing quote takes 1, so each entry is 53 long.
        EXPECT_TRUE(h.starts_with("'sha256-") && h.size() == 8 + 44 + 1) << h;
        EXPECT_NE(policy.find(h), std::string::npos);
    }
    EXPECT_NE(policy.find("connect-src ipc: http://ipc.localhost asset: https://asset.localhost 'self' https: http:"), std::string::npos);
    EXPECT_NE(policy.find("; frame-src 'self' blob:"), std::string::npos) << policy;
    EXPECT_NE(policy.find("; frame-ancestors 'none'"), std::string::npos) << policy;
    // A form in a document can post nowhere, not even to the page's own origin.
    EXPECT_NE(policy.find("; form-action 'none';"), std::string::npos) << policy;
    // "/" is the document too.
    EXPECT_EQ(shell::serve_app_asset(context(), "/").body, r.body);
}

TEST(EmbeddedAssets, EveryEntryDecompressesToItsSizeWithItsContentType) {
    const auto& table = context().assets;
    ASSERT_GT(table.count, 1u);
    size_t scripts = 0, styles = 0;
    for (size_t i = 0; i < table.count; ++i) {
        const auto& a = table.files[i];
        ASSERT_TRUE(a.path.starts_with("/"));
        // The strict comparison also rules out two entries with the same path.
        if (i) EXPECT_LT(table.files[i - 1].path, a.path) << "table must stay sorted";
        auto body = app_config::file_contents(a);
        ASSERT_TRUE(body) << a.path;
        EXPECT_EQ(body->size(), a.size);
        // Comparing addresses shows that the lookup reaches this very entry, at every position in
        // the table including the first and the last.
        EXPECT_EQ(table.find(a.path), &a);
        if (a.path.ends_with(".js")) {
            ++scripts;
            EXPECT_EQ(mime_type_for_path(a.path), "text/javascript");
        }
        if (a.path.ends_with(".css")) {
            ++styles;
            EXPECT_EQ(mime_type_for_path(a.path), "text/css");
        }
        // Appending "2" turns ".woff" into ".woff2": an older font file must not be embedded where
        // its newer form is present.
        EXPECT_FALSE(a.path.ends_with(".woff") && table.find(std::string(a.path) + "2")) << a.path;
    }
    EXPECT_GE(scripts, 1u);
    EXPECT_GE(styles, 1u);
    EXPECT_EQ(mime_type_for_path("/assets/pdf.worker-x.mjs"), "text/javascript");
}

// The page and what it names are served without decompressing: the window's
// thread hands them over one after another while the page waits.
TEST(EmbeddedAssets, ThePageAndWhatItNamesAreStoredAsTheyAre) {
    const auto& table = context().assets;
    const auto* page = table.find("/index.html");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->stored);
    // The data is read as text without file_contents, which works only because the entry has just
    // been seen to be stored uncompressed.
    std::string html(page->data);
    size_t named = 0;
    for (std::string attribute : {" src=\"/", " href=\"/"}) {
        for (auto at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
            // The search text ends in the path's own slash, so stepping back one lands on it. For
            // ' src="/' the length is 7 and start is at + 6, which gives a path with its leading
            // slash, as the table's keys have.
            auto start = at + attribute.size() - 1;
            auto end = html.find('"', start);
            const auto* file = table.find(std::string_view(html).substr(start, end - start));
            ASSERT_TRUE(file) << html.substr(at, end - at);
            EXPECT_TRUE(file->stored) << file->path;
            ++named;
        }
    }
    EXPECT_GE(named, 3u) << "the entry script, its style sheet and the theme script at least";
    size_t packed = 0;
    for (size_t i = 0; i < table.count; ++i) packed += table.files[i].stored ? 0 : 1;
    // Packed entries must be more than half of the table, so marking everything as stored would
    // satisfy the loop above but fail here.
    EXPECT_GT(packed, table.count / 2) << "only the first screen's files are kept uncompressed";
}

TEST(EmbeddedAssets, UnknownPathIs404) {
    // Paths are matched whole and by case: a shortened name, a folder or capitals find nothing,
    // and there is no falling back to the page.
    for (const char* p : {"/nope.js", "/index.htm", "/assets/", "/INDEX.HTML"})
        EXPECT_EQ(shell::serve_app_asset(context(), p).status, 404) << p;
}
