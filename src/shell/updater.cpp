#include "shell/updater.hpp"

#include "util/file_writer.hpp"
#include "util/json_text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <filesystem>

namespace velsor::shell {
namespace {

constexpr const char* platform_key = "linux-x86_64";

Result<std::string> http_get(const std::string& url, long timeout_seconds) {
    CURL* curl = curl_easy_init();
    if (!curl) return fail("could not start an HTTP request");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(p, s * n);
        return s * n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return fail(fmt::format("update request failed: {}", curl_easy_strerror(rc)));
    if (status != 200) return fail(fmt::format("update server answered {}", status));
    return body;
}

Result<std::string> base64_decode(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
    if (clean.size() % 4 != 0) return fail("invalid base64");
    std::string out(clean.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return fail("invalid base64");
    size_t pad = clean.ends_with("==") ? 2 : clean.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

}  // namespace

Result<ReleaseManifest> parse_manifest(const std::string& text, const std::string& key) {
    auto parsed = json_text::parse_value(text);
    if (!parsed || !parsed->is_object()) return fail("the release manifest is not JSON");
    const nlohmann::json& json = *parsed;
    // The manifest comes from the network: a member of another type counts as absent.
    auto text_of = [](const nlohmann::json& object, const char* name) {
        auto it = object.find(name);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
    };
    ReleaseManifest m;
    m.version = text_of(json, "version");
    m.notes = text_of(json, "notes");
    m.pub_date = text_of(json, "pub_date");
    auto platforms = json.find("platforms");
    if (platforms != json.end() && platforms->is_object()) {
        auto entry = platforms->find(key);
        if (entry != platforms->end() && entry->is_object()) {
            m.url = text_of(*entry, "url");
            m.signature = text_of(*entry, "signature");
        }
    }
    if (m.version.empty()) return fail("the release manifest names no version");
    return m;
}

Status verify_signature(const std::string& data, const std::string& signature_base64, const std::string& pubkey_base64) {
    if (pubkey_base64.empty()) return fail("no public key is configured for update signatures");
    auto key = base64_decode(pubkey_base64);
    auto signature = base64_decode(signature_base64);
    if (!key || key->size() != 32) return fail("the update public key is not an Ed25519 key");
    if (!signature || signature->size() != 64) return fail("the update signature is malformed");
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key->data()), key->size());
    if (!pkey) return fail("the update public key is not an Ed25519 key");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    if (!ok) return fail("the update's signature does not verify");
    return {};
}

Result<nlohmann::json> check_for_update(const app_config::AppContext& context) {
    // Without a key nothing could ever be verified, so nothing is offered.
    if (context.updater_pubkey().empty()) return nlohmann::json(nullptr);
    auto text = VELSOR_TRY(http_get(context.updater_endpoint(), 20));
    auto manifest = VELSOR_TRY(parse_manifest(text, platform_key));
    auto remote = app_config::SemanticVersion::parse(manifest.version);
    if (!remote) return fail(fmt::format("the release manifest's version `{}` is not a version", manifest.version));
    if (app_config::SemanticVersion::compare(*remote, context.package.version) <= 0 || manifest.url.empty())
        return nlohmann::json(nullptr);
    return nlohmann::json{{"version", remote->text()},
                          {"currentVersion", context.package.version.text()},
                          {"date", manifest.pub_date},
                          {"body", manifest.notes}};
}

Status download_and_install(const app_config::AppContext& context) {
    if (context.updater_pubkey().empty()) return fail("no public key is configured for update signatures");
    auto text = VELSOR_TRY(http_get(context.updater_endpoint(), 20));
    auto manifest = VELSOR_TRY(parse_manifest(text, platform_key));
    if (manifest.url.empty()) return fail("the release has no build for this platform");
    auto binary = VELSOR_TRY(http_get(manifest.url, 600));
    VELSOR_TRY(verify_signature(binary, manifest.signature, context.updater_pubkey()));

    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(fmt::format("cannot find the running program: {}", ec.message()));
    // The running program is replaced whole and keeps its bits; a program that
    // its owner made read-only is left alone.
    if (auto written = write_file_atomically(self, binary, {.new_file_mode = 0755}); !written)
        return fail(fmt::format("could not replace the program: {}", written.error().text()));
    return {};
}

}  // namespace velsor::shell
