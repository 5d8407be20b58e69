/*
 * Checks the updater from manifest to signature without a release server. Manifest text is parsed
 * directly, signatures are made here with a fresh Ed25519 key, and the calls that would use the
 * network are expected to end before a connection is needed. Failures come back as values: an
 * empty expected carries an error text, while a successful check holding JSON null means that no
 * update is offered.
 */
#include "shell/updater.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace velsor;

namespace {
// Base64 turns each started group of 3 bytes into 4 characters: 32 bytes give 44, 64 give 88.
// EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
std::string b64(const unsigned char* data, size_t n) {
    std::string out(4 * ((n + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
    return out;
}
}  // namespace

// Without a key the check succeeds with nothing to offer, whereas asking to install is an error.
TEST(Updater, NothingIsOfferedWithoutAKey) {
    auto context = app_config::generate_app_context(app_config::embedded_asset_table());
    auto offered = shell::check_for_update(context);  // must not even reach the network
    ASSERT_TRUE(offered);
    EXPECT_TRUE(offered->is_null());
    EXPECT_FALSE(shell::download_and_install(context));
}

TEST(Updater, ManifestParsing) {
    auto m = shell::parse_manifest(
        R"({"version":"2.7.1","notes":"n","pub_date":"2026-12-01T00:00:00Z","platforms":{"linux-x86_64":{"url":"https://x/v","signature":"c2ln"}}})",
        "linux-x86_64");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, "2.7.1");
    EXPECT_EQ(m->url, "https://x/v");
    // Text that is not JSON, a missing version and a version that is a number each fail the whole
    // parse.
    EXPECT_FALSE(shell::parse_manifest("not json", "linux-x86_64"));
    EXPECT_FALSE(shell::parse_manifest(R"({"notes":"x"})", "linux-x86_64"));
    EXPECT_FALSE(shell::parse_manifest(R"({"version":2.7})", "linux-x86_64"));
    // A platform entry or list of the wrong type is tolerated: the manifest still parses, with an
    // empty url.
    for (const char* odd : {R"({"version":"2.7.1","platforms":{"linux-x86_64":"x"}})",
                            R"({"version":"2.7.1","platforms":{"linux-x86_64":[1]}})",
                            R"({"version":"2.7.1","platforms":[]})"}) {
        auto odd_manifest = shell::parse_manifest(odd, "linux-x86_64");
        ASSERT_TRUE(odd_manifest) << odd;
        EXPECT_EQ(odd_manifest->url, "") << odd;
    }
}

TEST(Updater, SignatureMustVerifyAgainstTheConfiguredKey) {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
    ASSERT_EQ(EVP_PKEY_keygen(kctx, &key), 1);
    EVP_PKEY_CTX_free(kctx);
    unsigned char pub[32];
    size_t pub_len = sizeof pub;
    EVP_PKEY_get_raw_public_key(key, pub, &pub_len);
    std::string data = "the new program";
    unsigned char sig[64];
    // Goes in as the room in sig and comes back as the length written.
    size_t sig_len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named, and the data must be signed in one call
    // instead of in pieces.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig, &sig_len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);

    auto pub64 = b64(pub, 32), sig64 = b64(sig, 64);
    EXPECT_TRUE(shell::verify_signature(data, sig64, pub64));
    EXPECT_FALSE(shell::verify_signature(data + "!", sig64, pub64));
    EXPECT_FALSE(shell::verify_signature(data, sig64, ""));
    // Twenty base64 characters hold at most 15 bytes, too few for a 64-byte signature.
    EXPECT_FALSE(shell::verify_signature(data, "bm90IGEgc2lnbmF0dXJl", pub64));
}

TEST(Updater, OnlyHttpsIsSpokenWithTheReleaseServer) {
    auto context = app_config::generate_app_context(app_config::embedded_asset_table());
    context.config.plugins["updater"] = {{"endpoints", {"http://127.0.0.1:9/latest.json"}},
                                         {"pubkey", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}};
    auto offered = shell::check_for_update(context);
    ASSERT_FALSE(offered);
    EXPECT_EQ(offered.error(), "update request failed: The URL must begin with https://");
    // Installing meets the same refusal as checking, so both must give the same text.
    auto installed = shell::download_and_install(context);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), offered.error());
}
