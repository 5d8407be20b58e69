/*
 * Computes SHA-256 through OpenSSL's EVP interface and returns it as lowercase hex, for bytes in
 * memory or for a file read in 64 KiB chunks. Both paths start a context, feed it and finish it
 * once.
 */
#include "util/digest.hpp"

#include "util/unique_fd.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace velsor {
namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Finalizing ends the context's run, so it takes no more data without a new init. Zero padding
// keeps two digits per byte (0x0a gives "0a"), so 32 bytes give 64 characters.
std::string finish_hex(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) fmt::format_to(std::back_inserter(hex), "{:02x}", digest[i]);
    return hex;
}

// Null when either the allocation or the init fails, so callers need one check: sha256_hex then
// returns an empty string, sha256_file_hex an error.
Context start_sha256() {
    Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
    return context;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    auto context = start_sha256();
    if (!context) return {};
    EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    return finish_hex(context.get());
}

Result<std::string> sha256_file_hex(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(std::strerror(errno));
    auto context = start_sha256();
    if (!context) return fail("SHA-256 unavailable");
    std::string buffer(1 << 16, '\0');
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        // A signal may interrupt the read before data arrives; that is retried, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n));
    }
    return finish_hex(context.get());
}

}  // namespace velsor
