// Signs of a secret, found in every form a reader hands them on in (as
// written, inside a patch, grep's lines, a JSON string, UTF-16 read as bytes)
// and withheld without touching the rest; and ordinary texts that hold none.

#include "util/secret_signs.hpp"

#include "support/secret_fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velsor {

namespace {

using enum SecretKind;
using test::base64_of;
using test::random_text;

constexpr std::string_view kBase64 = test::kBase64Digits;

// A key's body: `lines` lines of 64 characters, the last one shorter.
std::vector<std::string> key_lines(size_t lines, unsigned seed) {
    std::vector<std::string> out;
    for (size_t i = 0; i < lines; ++i) out.push_back(random_text(i + 1 == lines ? 22 : 64, seed + i, kBase64));
    out.back() += "==";
    return out;
}

std::string joined(const std::vector<std::string>& lines, std::string_view prefix, std::string_view separator = "\n") {
    std::string out;
    for (const auto& line : lines) out += std::string(prefix) + line + std::string(separator);
    return out;
}

// The text as UTF-16 bytes, read by a program that takes them for UTF-8:
// what `cat` of a file a Windows shell wrote prints.
std::string utf16_as_read(std::string_view text, bool big_endian, bool mark) {
    std::string out;
    if (mark) out += big_endian ? "\xEF\xBF\xBD\xEF\xBF\xBD" : "\xEF\xBF\xBD\xEF\xBF\xBD";
    for (char c : text) {
        if (big_endian) out += '\0';
        out += c;
        if (!big_endian) out += '\0';
    }
    return out;
}

std::string without_nuls(std::string text) {
    std::erase(text, '\0');
    return text;
}

struct Harmful {
    std::string name;
    std::string text;
    std::vector<std::string> secrets;  // each must be gone after withholding
    SecretKind kind;
};

std::vector<Harmful> harmful_cases() {
    const auto key = key_lines(6, 1);
    const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\n" + joined(key, "") + "-----END RSA PRIVATE KEY-----\n";
    const std::string github = "ghp_" + random_text(36, 7);
    const std::string aws_id = "AKIA" + random_text(16, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    const std::string aws_secret = random_text(40, 9, kBase64);
    const std::string service_key = "-----BEGIN PRIVATE KEY-----\\n" + joined(key_lines(5, 20), "", "\\n") +
                                    "-----END PRIVATE KEY-----\\n";
    const std::string slack = "xoxb-2048" + random_text(8, 10, "0123456789") + "-" + random_text(24, 11);
    return {
        {"a PEM key", "notes\n" + pem + "after\n", {key[0], key[3], key[5]}, PrivateKey},
        {"an OpenSSH key in a patch's added lines",
         "diff --git a/deploy.txt b/deploy.txt\n+-----BEGIN OPENSSH PRIVATE KEY-----\n" + joined(key, "+") +
             "+-----END OPENSSH PRIVATE KEY-----\n",
         {key[1], key[5]}, PrivateKey},
        {"a key in grep's lines",
         "k.txt:1: -----BEGIN EC PRIVATE KEY-----\nk.txt:2: " + key[0] + "\nk.txt:3: " + key[1] + "\nk.txt:4: " + key[5] +
             "\nk.txt:5: -----END EC PRIVATE KEY-----",
         {key[0], key[1], key[5]}, PrivateKey},
        {"the head of a key, cut before its end", "-----BEGIN OPENSSH PRIVATE KEY-----\n" + joined({key[0], key[1], key[2]}, ""),
         {key[0], key[2]}, PrivateKey},
        {"the tail of a key, without its header", joined({key[3], key[4], key[5]}, "") + "-----END OPENSSH PRIVATE KEY-----\n",
         {key[3], key[5]}, PrivateKey},
        {"an encrypted PEM key", "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0A1B\n\n" +
                                     joined(key, "") + "-----END RSA PRIVATE KEY-----\n",
         {key[2]}, PrivateKey},
        {"a PuTTY key", "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nPrivate-Lines: 6\n" + joined(key, "") +
                            "Private-MAC: 00ff\n",
         {key[0], key[5]}, PrivateKey},
        {"a cloud service account's key file",
         "{\n  \"type\": \"service_account\",\n  \"project_id\": \"p\",\n  \"private_key_id\": \"" + random_text(40, 12, "0123456789abcdef") +
             "\",\n  \"private_key\": \"" + service_key + "\",\n  \"client_email\": \"a@p.iam.gserviceaccount.com\"\n}\n",
         {random_text(40, 12, "0123456789abcdef"), key_lines(5, 20)[2]}, ServiceAccountKey},
        {"a cloud key pair in a notes file", "[default]\naws_access_key_id = " + aws_id + "\naws_secret_access_key = " + aws_secret + "\n",
         {aws_id, aws_secret}, CloudAccessKey},
        {"a cloud key pair in a CSV", "User,Access key ID,Secret access key\nci," + aws_id + "," + aws_secret + "\n",
         {aws_id, aws_secret}, CloudAccessKey},
        {"a labelled secret alone", "\"SecretAccessKey\": \"" + aws_secret + "\"", {aws_secret}, CloudAccessKey},
        {"a forge token", "# CI\n" + github + "\n", {github}, AccessToken},
        {"a fine-grained forge token", "GH=github_pat_" + random_text(82, 13, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"),
         {random_text(82, 13, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_")}, AccessToken},
        {"a GitLab token", "token: glpat-" + random_text(20, 14), {random_text(20, 14)}, AccessToken},
        {"a chat bot token in a CSV", "name,token\nbot," + slack + "\n", {slack}, AccessToken},
        {"a payment live key", "STRIPE=sk_live_" + random_text(24, 15), {random_text(24, 15)}, AccessToken},
        {"a restricted live key", "rk_live_" + random_text(24, 16), {random_text(24, 16)}, AccessToken},
        {"a vault token", "VAULT_TOKEN=hvs." + random_text(90, 17), {random_text(90, 17)}, AccessToken},
        {"a registry token in .npmrc", "//registry.npmjs.org/:_authToken=npm_" + random_text(36, 18), {random_text(36, 18)}, AccessToken},
        {"a package index token", "password = pypi-AgEIcHlwaS5vcmc" + random_text(60, 19), {random_text(60, 19)}, AccessToken},
        {"a password in a remote's address", "[remote \"origin\"]\n\turl = https://deploy:Xy7Qp2Lm9w@git.internal.lan/r.git\n",
         {"Xy7Qp2Lm9w"}, AddressPassword},
        {"a token as an address's user", "origin\thttps://" + random_text(32, 21) + "@git.internal.lan/r.git (fetch)",
         {random_text(32, 21)}, AddressPassword},
        {"a bearer credential", "curl -H 'Authorization: Bearer " + random_text(48, 22) + "' https://api.internal.lan/",
         {random_text(48, 22)}, AuthorizationHeader},
        {"a basic credential in JSON", "{\"headers\": {\"Authorization\": \"Basic dXNlcjpodW50ZXIyMjI=\"}}",
         {"dXNlcjpodW50ZXIyMjI="}, AuthorizationHeader},
        {"a netrc entry over lines", "machine api.internal.lan\n  login bot\n  password Zq8pL3mX0v\n", {"Zq8pL3mX0v"}, NetrcPassword},
        {"an authinfo line", "machine smtp.internal.lan login me port 587 password Tr0ub4dor3\n", {"Tr0ub4dor3"}, NetrcPassword},
        {"a key encoded once more in a cluster's configuration",
         "users:\n- name: admin\n  user:\n    client-key-data: " + base64_of(pem) + "\n", {base64_of(pem).substr(40, 40)}, PrivateKey},
        {"a registry login", "{\"auths\": {\"registry.internal.lan\": {\"auth\": \"" + base64_of("ci:Xy7Qp2Lm9w") + "\"}}}",
         {base64_of("ci:Xy7Qp2Lm9w")}, RegistryLogin},
    };
}

TEST(SecretSigns, FindsEachFormInEveryEncodingAndWithholdsOnlyTheSecret) {
    for (const auto& c : harmful_cases()) {
        const std::vector<std::pair<std::string, std::string>> readings = {
            {"UTF-8", c.text},
            {"UTF-16 LE read as bytes", utf16_as_read(c.text, false, false)},
            {"UTF-16 LE with its mark", utf16_as_read(c.text, false, true)},
            {"UTF-16 BE read as bytes", utf16_as_read(c.text, true, false)},
            {"UTF-16 BE with its mark", utf16_as_read(c.text, true, true)},
        };
        for (const auto& [encoding, text] : readings) {
            SCOPED_TRACE(c.name + ", " + encoding);
            const auto signs = find_secret_signs(text);
            ASSERT_FALSE(signs.empty()) << text;
            EXPECT_EQ(signs.front().kind, c.kind);
            const std::string kept = without_nuls(withhold_secrets(text, signs));
            for (const auto& secret : c.secrets) EXPECT_EQ(kept.find(secret), std::string::npos) << kept;
            EXPECT_NE(kept.find(kSecretWithheld), std::string::npos);
        }
    }
}

TEST(SecretSigns, WithholdingKeepsEverythingElse) {
    const std::string token = "ghp_" + random_text(36, 30);
    const std::string text = "ci/token.txt:2: export GH=" + token + " # for releases\nci/token.txt:3: done\n";
    const auto signs = find_secret_signs(text);
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(withhold_secrets(text, signs),
              "ci/token.txt:2: export GH=[secret withheld] # for releases\nci/token.txt:3: done\n");
    // A key keeps its header and END lines, so the reader still sees that a key stood there.
    const auto key = key_lines(4, 31);
    const std::string pem = "a\n-----BEGIN OPENSSH PRIVATE KEY-----\n" + joined(key, "") + "-----END OPENSSH PRIVATE KEY-----\nb\n";
    EXPECT_EQ(withhold_secrets(pem, find_secret_signs(pem)),
              "a\n-----BEGIN OPENSSH PRIVATE KEY-----\n[secret withheld]-----END OPENSSH PRIVATE KEY-----\nb\n");
    const std::string address = "url = https://u:Xy7Qp2Lm9w@git.internal.lan/r.git";
    EXPECT_EQ(withhold_secrets(address, find_secret_signs(address)), "url = https://u:[secret withheld]@git.internal.lan/r.git");
}

TEST(SecretSigns, OrdinaryTextsHoldNone) {
    const auto body = key_lines(5, 40);
    const std::vector<std::pair<std::string, std::string>> ordinary = {
        {"a how-to page quoting the header",
         "# SSH keys\nYour key file starts with `-----BEGIN OPENSSH PRIVATE KEY-----` and ends with\n"
         "`-----END OPENSSH PRIVATE KEY-----`. Never paste it into an issue.\n\n```\n-----BEGIN RSA PRIVATE KEY-----\n"
         "...\n-----END RSA PRIVATE KEY-----\n```\n"},
        {"a template of a key", "-----BEGIN PRIVATE KEY-----\n<paste your key here>\n-----END PRIVATE KEY-----\n"},
        {"a header followed by prose", "-----BEGIN OPENSSH PRIVATE KEY-----\nThe body that follows is base64 encoded; "
                                       "internationalization\nof the comment field is not supported.\n"},
        {"the vendor's example keys", "aws_access_key_id = AKIAIOSFODNN7EXAMPLE\n"
                                      "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n"},
        {"placeholders", "password = changeme\nDB_PASSWORD=changeme\nAuthorization: Bearer ${TOKEN}\n"
                         "Authorization: Bearer <token>\nAuthorization: Bearer YOUR_API_TOKEN\n"
                         "headers = {\"Authorization\": \"Bearer \" + token}\n"
                         "https://user:password@localhost:5432/app\npostgres://app:<password>@db/app\n"
                         "https://u:${DEPLOY_PASSWORD}@git.internal.lan/r.git\nhttps://u:***@host/\n"
                         "machine api.internal.lan login bot password ${NETRC_PASSWORD}\n"},
        {"a sample .env", "GITHUB_TOKEN=ghp_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nSTRIPE_KEY=sk_live_your_key_here\n"
                          "AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE\nDATABASE_URL=postgres://user:password@localhost/app\n"
                          "SLACK_TOKEN=xoxb-your-token\nVAULT_TOKEN=hvs.example\n"},
        {"a public certificate and keys",
         "-----BEGIN CERTIFICATE-----\n" + joined(body, "") + "-----END CERTIFICATE-----\n-----BEGIN PUBLIC KEY-----\n" +
             joined(body, "") + "-----END PUBLIC KEY-----\nssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG" + body[0] + " me@host\n"},
        {"git's own output", "commit 3f5e8a1c2b4d6e8f0a1b3c5d7e9f1a2b4c6d8e0f\nAuthor: A <a@e>\n\n    fix\n\n"
                             "diff --git a/x b/x\nindex 83db48f..bf269f4 100644\n"
                             "origin\tssh://git@github.com/o/r.git (fetch)\norigin\tgit@github.com:o/r.git (push)\n"},
        {"a cluster's certificate authority, encoded",
         "certificate-authority-data: " + base64_of("-----BEGIN CERTIFICATE-----\n" + joined(body, "") + "-----END CERTIFICATE-----\n")},
        {"a registry entry without a password", "{\"auths\": {\"r\": {\"auth\": \"" + base64_of("ci:") + "\"}}, \"auth\": \"x\"}"},
        {"prose about machines and passwords", "The build machine password policy says: rotate every machine.\n"},
        {"hashes beside an id-like word", "AKIAIOSFODNN7EXAMPLE " + random_text(40, 41, "0123456789abcdef") + "\n"},
    };
    for (const auto& [name, text] : ordinary) {
        SCOPED_TRACE(name);
        const auto signs = find_secret_signs(text);
        EXPECT_TRUE(signs.empty()) << (signs.empty() ? "" : text.substr(signs[0].begin, signs[0].end - signs[0].begin));
    }
}

// This project's own sources hold code about keys, tokens and headers, and no secret.
TEST(SecretSigns, ThisProjectsSourcesHoldNone) {
    const std::filesystem::path top = VELSOR_SOURCE_DIR;
    size_t files = 0;
    for (const char* folder : {"src", "interface/src", "scripts", "bench"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const std::string content = text.str();
            const auto signs = find_secret_signs(content);
            EXPECT_TRUE(signs.empty()) << entry.path() << ": "
                                       << (signs.empty() ? "" : content.substr(signs[0].begin, signs[0].end - signs[0].begin));
            ++files;
        }
    }
    EXPECT_GT(files, 100u);
}

}  // namespace
}  // namespace velsor
