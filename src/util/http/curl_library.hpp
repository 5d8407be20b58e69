#pragma once
// libcurl, opened on the first request rather than at start (its own
// dependencies are a dozen libraries, loaded on every start otherwise; see
// util/shared_library.hpp). Only the functions the client calls are here.

#include <curl/curl.h>

#include <expected>
#include <string>

namespace velsor::http {

struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_free) free = nullptr;
};

/// libcurl, loaded and globally initialised once for the process; the error
/// says what is missing and what to install.
const std::expected<CurlLibrary, std::string>& curl_library();

}  // namespace velsor::http
