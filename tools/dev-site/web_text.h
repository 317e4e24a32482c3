#pragma once

#include <cstddef>
#include <string>

namespace devsite {

// The text as a quoted JSON string.
std::string json_string(const std::string &text);

std::string html_escape(const std::string &text);

// Hex text of byte_count bytes from the OpenSSL generator; empty when it fails.
std::string random_hex(std::size_t byte_count);

bool ascii_iequal(const std::string &a, const std::string &b);

// Compares digests, so neither the content nor the length of a secret shows in the time taken.
bool secret_equal(const std::string &a, const std::string &b);

} // namespace devsite
