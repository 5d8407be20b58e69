#pragma once
// Made-up secrets for the tests of what reaches the model: text of a given
// alphabet that is the same for the same seed, and the encodings a secret
// may be handed on in.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace velsor::test {

inline constexpr std::string_view kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters from `alphabet`, the same for the same seed.
inline std::string random_text(size_t length, unsigned seed,
                               std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") {
    std::mt19937 generator(seed);
    std::string out;
    for (size_t i = 0; i < length; ++i) out += alphabet[generator() % alphabet.size()];
    return out;
}

inline std::string base64_of(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Digits[(group >> 18) & 63];
        out += kBase64Digits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64Digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64Digits[group & 63] : '=';
    }
    return out;
}

}  // namespace velsor::test
