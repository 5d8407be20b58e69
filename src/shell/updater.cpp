/*
 * Checks a release manifest for a newer version and replaces the running executable with the build
 * it names. Both entry points fetch and parse the manifest themselves, so an install relies on
 * nothing kept from an earlier check. Installing streams the build into a temporary file, maps
 * that file to verify its Ed25519 signature, and lets the rename happen only when the callback
 * returns 0. Without a configured public key neither entry point touches the network.
 */
#include "shell/updater.hpp"

#include "util/file_writer.hpp"
#include "util/http/http_client.hpp"
#include "util/json_text.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>

namespace velsor::shell {
namespace {

// Looked up under "platforms" in the manifest; a manifest without it still parses, but with an
// empty url.
constexpr const char* platform_key = "linux-x86_64";
// 1 MiB (1,048,576 bytes): the manifest is held in memory whole, unlike the program.
constexpr size_t kManifestLimit = 1u << 20;
// Far above any build of the program, so that a wrong address cannot fill the disk.
constexpr size_t kProgramLimit = 512u << 20;

// Shared by both transfers, which differ only in their limits: 20 seconds and 1 MiB for the
// manifest, 600 seconds and 512 MiB for the program.
http::Request update_request(const std::string& url, std::chrono::seconds total, size_t max_body) {
    http::Request request;
    request.url = url;
    request.redirects = http::Redirects::AnyHttps;
    request.max_redirects = 10;
    request.limits.total = total;
    request.limits.max_body = max_body;
    return request;
}

std::string request_failure(const http::Error& error) {
    return fmt::format("update request failed: {}", error.message);
}

// Only status 200 counts, so the body of an error page, or an empty 204, never reaches the parser.
Result<std::string> fetch_manifest(const std::string& url) {
    auto response = http::fetch(update_request(url, std::chrono::seconds(20), kManifestLimit));
    if (!response) return fail(request_failure(response.error()));
    if (response->head.status != 200) return fail(fmt::format("update server answered {}", response->head.status));
    return std::move(response->body);
}

// The file's bytes as the kernel's page cache holds them, never copied onto the heap.
class MappedFile {
public:
    // Failure leaves `m_ok` false instead of throwing, so callers must ask ok() before bytes().
    // The descriptor stays the caller's and is not closed here.
    explicit MappedFile(int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return;
        m_size = static_cast<size_t>(st.st_size);
        // mmap refuses a length of zero, so an empty file counts as ok without a mapping and
        // bytes() gives an empty view.
        if (m_size == 0) {
            m_ok = true;
            return;
        }
        void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) return;
        m_data = data;
        m_ok = true;
    }
    ~MappedFile() {
        if (m_data) ::munmap(m_data, m_size);
    }
    // A copy would unmap the same pages twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool ok() const { return m_ok; }
    // The view is valid only while this object lives, since the destructor unmaps the pages.
    std::string_view bytes() const { return m_data ? std::string_view(static_cast<const char*>(m_data), m_size) : ""; }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
    bool m_ok = false;
};

// Whitespace is dropped first, so wrapped text or a trailing newline does not upset the check for
// whole groups of four.
Result<std::string> base64_decode(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
    if (clean.size() % 4 != 0) return fail("invalid base64");
    std::string out(clean.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return fail("invalid base64");
    // EVP_DecodeBlock counts padding as zero bytes, so they are cut off here. A 64-byte signature
    // is 88 characters ending in "==": 88 / 4 * 3 = 66, less 2 gives 64.
    size_t pad = clean.ends_with("==") ? 2 : clean.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

}  // namespace

// Only the version is mandatory. A missing platform entry leaves url and signature empty for the
// callers to judge: the check then offers nothing, the install fails.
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

Status verify_signature(std::string_view data, const std::string& signature_base64, const std::string& pubkey_base64) {
    if (pubkey_base64.empty()) return fail("no public key is configured for update signatures");
    auto key = base64_decode(pubkey_base64);
    auto signature = base64_decode(signature_base64);
    if (!key || key->size() != 32) return fail("the update public key is not an Ed25519 key");
    if (!signature || signature->size() != 64) return fail("the update signature is malformed");
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key->data()), key->size());
    if (!pkey) return fail("the update public key is not an Ed25519 key");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so no digest is named and the data must be passed in one call,
    // which is why the whole file is mapped. EVP_DigestVerify can also return negative values,
    // hence the comparison with 1.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    // Reached on failure too; both free functions accept null, so a context that was not allocated
    // needs no separate path.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    if (!ok) return fail("the update's signature does not verify");
    return {};
}

Result<nlohmann::json> check_for_update(const app_config::AppContext& context) {
    // Without a key nothing could ever be verified, so nothing is offered.
    if (context.updater_pubkey().empty()) return nlohmann::json(nullptr);
    auto text = VELSOR_TRY(fetch_manifest(context.updater_endpoint()));
    auto manifest = VELSOR_TRY(parse_manifest(text, platform_key));
    auto remote = app_config::SemanticVersion::parse(manifest.version);
    if (!remote) return fail(fmt::format("the release manifest's version `{}` is not a version", manifest.version));
    // An equal version is no update: 1.2.0 running against 1.2.0 in the manifest answers null, as
    // does an older one.
    if (app_config::SemanticVersion::compare(*remote, context.package.version) <= 0 || manifest.url.empty())
        return nlohmann::json(nullptr);
    return nlohmann::json{{"version", remote->text()},
                          {"currentVersion", context.package.version.text()},
                          {"date", manifest.pub_date},
                          {"body", manifest.notes}};
}

Status download_and_install(const app_config::AppContext& context) {
    if (context.updater_pubkey().empty()) return fail("no public key is configured for update signatures");
    auto text = VELSOR_TRY(fetch_manifest(context.updater_endpoint()));
    auto manifest = VELSOR_TRY(parse_manifest(text, platform_key));
    if (manifest.url.empty()) return fail("the release has no build for this platform");
    std::error_code ec;
    // The link gives the executable's real path, so the rename replaces the program file and not a
    // symlink it was started through.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(fmt::format("cannot find the running program: {}", ec.message()));

    // The download goes straight into the replacement's temporary file beside
    // the program and is verified there; only a verified file is renamed over
    // the program, and anything else removes it. The program keeps its bits; a
    // program that its owner made read-only is left alone.
    std::optional<std::string> refused;  // our own reason for abandoning the file
    // Returns 0 to let the rename go ahead or an errno value to abandon the file. Reasons that no
    // errno can express go into `refused`, with ECANCELED as a mere non-zero answer.
    auto download_and_verify = [&](int fd) -> int {
        long status = 0;
        int write_error = 0;
        // Each handler returns false on trouble and leaves the cause in `status` or `write_error`,
        // which are read once the stream has returned. A status other than 200 is turned down at
        // the head, before any body is wanted.
        http::StreamHandlers handlers{
            .on_head = [&](const http::ResponseHead& head) { return (status = head.status) == 200; },
            .on_body = [&](std::string_view piece) { return (write_error = write_all(fd, piece)) == 0; },
        };
        auto head = http::stream(update_request(manifest.url, std::chrono::seconds(600), kProgramLimit), handlers);
        // Tested before the stream's own result, so that a full disk is reported as ENOSPC and not
        // as a failed request.
        if (write_error) return write_error;
        if (!head) refused = request_failure(head.error());
        else if (status != 200) refused = fmt::format("update server answered {}", status);
        if (refused) return ECANCELED;
        // Maps the descriptor just written, so the signature is checked against the file's own
        // contents and not against what the network delivered.
        MappedFile file(fd);
        // Falls back to EIO because returning 0 here would count as success and install an
        // unverified file.
        if (!file.ok()) return errno != 0 ? errno : EIO;
        if (auto verified = verify_signature(file.bytes(), manifest.signature, context.updater_pubkey()); !verified) {
            refused = verified.error();
            return ECANCELED;
        }
        return 0;
    };
    if (auto written = fill_file_atomically(self, download_and_verify, {.new_file_mode = 0755}); !written) {
        // Our own reason comes first; otherwise the user would read only the text for ECANCELED.
        if (refused) return fail(*refused);
        return fail(fmt::format("could not replace the program: {}", written.error().text()));
    }
    return {};
}

}  // namespace velsor::shell
