/*
 * Text helpers for web requests and pages: decoding form bodies, quoting text for JSON and HTML,
 * making random hex tokens and comparing strings. The functions keep no state between calls and
 * build their results from their arguments, apart from the random one. Failures of the OpenSSL
 * calls come back as empty results rather than exceptions, so callers have to check for them.
 */
#include "web_text.h"

#include <cctype>
#include <cstdio>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

namespace devsite {
namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which decode_component uses as its
// validity test.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decode_component(const std::string &text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A real plus sign has to arrive as %2B, which the next branch turns into 2 * 16 + 11 =
        // 43, the code of '+'.
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0
            && hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            // An incomplete or malformed escape is kept as it stands: "5%" and "%zz" come out
            // unchanged.
            decoded += c;
        }
    }
    return decoded;
}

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

std::map<std::string, std::string> parse_form(const std::string &body)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // For "a=1&b=2" the starts are 0 and 4, then 8, which is past the size of 7 and ends the loop.
    // An empty body takes one pass and adds nothing.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            // Decoding comes after splitting, so an encoded %26 or %3D stays part of the text.
            // Without an equals sign the whole pair is the name and the value is empty.
            const std::string name = decode_component(pair.substr(0, equals));
            const std::string value
                = equals == std::string::npos ? std::string() : decode_component(pair.substr(equals + 1));
            fields.emplace(name, value);
        }
        start = end + 1;
    }
    return fields;
}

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
