#pragma once
// Signs of a secret in a text, each a well-defined form: a private key with its
// body (also base64-encoded whole, as a kubeconfig or a cluster's secret holds
// it), a cloud service account's key, a cloud access key id with its secret,
// access tokens of fixed forms, a password or token in an address's user part,
// a credential in an Authorization header, the netrc/authinfo entry's
// password and a container registry's login ("auth": base64 of user:password). Placeholders ("password", "changeme", "<token>", "${TOKEN}", "***")
// and the example keys vendors document are no secret. The text is judged as a
// reader would see it: a UTF-16 text read as bytes has NULs between its
// letters, which hide nothing here.

#include <string>
#include <string_view>
#include <vector>

namespace velsor {

enum class SecretKind {
    PrivateKey,
    ServiceAccountKey,
    CloudAccessKey,
    AccessToken,
    AddressPassword,
    AuthorizationHeader,
    NetrcPassword,
    RegistryLogin,
};

struct SecretSign {
    SecretKind kind;
    size_t begin = 0, end = 0;  // the bytes of the secret itself, in the text as given
    std::string_view form;      // who issues such a token ("GitHub"), or empty
};

// What replaces each secret in a text that is sent on without it.
inline constexpr std::string_view kSecretWithheld = "[secret withheld]";

// Every sign, in the order of the text; signs that overlap are one.
std::vector<SecretSign> find_secret_signs(std::string_view text);

// "a private key", "an access token (GitHub)", ...
std::string describe_secret(const SecretSign& sign);

// `text` with the bytes of every sign replaced by kSecretWithheld.
std::string withhold_secrets(std::string_view text, const std::vector<SecretSign>& signs);

}  // namespace velsor
