#include "web_text.h"

#include <cctype>
#include <cstdio>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

namespace devsite {
namespace {

std::vector<unsigned char> sha256(const std::string &text)
{
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return {};
    digest.resize(length);
    return digest;
}

} // namespace

std::string json_string(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

std::string html_escape(const std::string &text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        // Each input character is handled once, so the ampersands added by the other replacements
        // are not escaped again.
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string random_hex(std::size_t byte_count)
{
    std::vector<unsigned char> bytes(byte_count);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(byte_count * 2);
    for (const unsigned char b : bytes) {
        // High half first: byte 0xaf gives "af", so 16 bytes make 32 characters.
        hex += digits[b >> 4];
        hex += digits[b & 0x0f];
    }
    return hex;
}

bool ascii_iequal(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool secret_equal(const std::string &a, const std::string &b)
{
    const std::vector<unsigned char> digest_a = sha256(a);
    const std::vector<unsigned char> digest_b = sha256(b);
    // The empty check makes a failed digest count as unequal; otherwise two failures would match
    // each other.
    return !digest_a.empty() && digest_a.size() == digest_b.size()
        && CRYPTO_memcmp(digest_a.data(), digest_b.data(), digest_a.size()) == 0;
}

} // namespace devsite
