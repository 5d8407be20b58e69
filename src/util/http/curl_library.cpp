/*
 * Opens libcurl at run time and fills a table of function pointers that lasts as long as the
 * process. The first call does the work and later calls get the same result, a failure included,
 * so a failed load is not tried again.
 */
#include "util/http/curl_library.hpp"

#include "util/shared_library.hpp"

namespace velsor::http {

const std::expected<CurlLibrary, std::string>& curl_library() {
    // A function-local static: the first requests may come from several threads at once.
    static const std::expected<CurlLibrary, std::string> loaded = []() -> std::expected<CurlLibrary, std::string> {
        shared_library::Binder library(VELSOR_CURL_SONAME, "install libcurl (libcurl4 on Debian and Ubuntu)");
        // Needed only once, so it stays out of the table callers get.
        decltype(&::curl_global_init) global_init = nullptr;
        library.bind(global_init, "curl_global_init");
        CurlLibrary c;
        library.bind(c.easy_init, "curl_easy_init");
        library.bind(c.easy_cleanup, "curl_easy_cleanup");
        library.bind(c.easy_setopt, "curl_easy_setopt");
        library.bind(c.easy_getinfo, "curl_easy_getinfo");
        library.bind(c.easy_perform, "curl_easy_perform");
        library.bind(c.easy_strerror, "curl_easy_strerror");
        library.bind(c.slist_append, "curl_slist_append");
        library.bind(c.slist_free_all, "curl_slist_free_all");
        library.bind(c.url, "curl_url");
        library.bind(c.url_cleanup, "curl_url_cleanup");
        library.bind(c.url_get, "curl_url_get");
        library.bind(c.url_set, "curl_url_set");
        library.bind(c.free, "curl_free");
        // Checked before global_init is called, because a pointer that was not bound would still
        // be null.
        if (auto bound = library.result(); !bound) return std::unexpected(bound.error());
        if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::unexpected(std::string("libcurl could not be initialised"));
        return c;
    }();
    return loaded;
}

}  // namespace velsor::http
