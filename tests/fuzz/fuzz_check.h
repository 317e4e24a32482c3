#pragma once

// A failed property is a crash to libFuzzer: it saves the input and stops.
//
//   FUZZ_CHECK(result == reference, "scaled text differs from the reference");

#include <cstdio>
#include <cstdlib>
#include <QByteArray>
#include <QString>

#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, __FILE__, __LINE__);                 \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace fuzz {

inline QByteArray bytes(const unsigned char *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size));
}

// The input as text: valid and invalid UTF-8 alike when the first byte is even; otherwise the rest as
// raw UTF-16 code units, so that lone surrogates reach the code too.
inline QString text(const QByteArray &input)
{
    if (input.isEmpty() || (static_cast<unsigned char>(input.at(0)) & 1) == 0)
        return QString::fromUtf8(input.constData(), input.size());
    const QByteArray units = input.mid(1);
    return QString(reinterpret_cast<const QChar *>(units.constData()), units.size() / 2);
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool valid_utf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    int i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int length = 0;
        unsigned int low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 1;
        } else if (c == 0xE0) {
            length = 2;
            low = 0xA0;
        } else if (c == 0xED) {
            length = 2;
            high = 0x9F;
        } else if (c >= 0xE1 && c <= 0xEF) {
            length = 2;
        } else if (c == 0xF0) {
            length = 3;
            low = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            length = 3;
        } else if (c == 0xF4) {
            length = 3;
            high = 0x8F;
        } else {
            return false;
        }
        if (i + length >= n)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (int k = 2; k <= length; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        }
        i += length + 1;
    }
    return true;
}

} // namespace fuzz
