// The form body of every request: arbitrary field names and values through encode_form, decoded here
// back to the same UTF-8 bytes, in canonical form (only unreserved ASCII bare, "+" for a space,
// upper-case %XX for every other byte).
//
// Input: the fields separated by NUL bytes, name and value in turn; see fuzz::text for how each part
// becomes text.

#include "account/account_client.h"
#include "fuzz_check.h"

namespace {

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower-case digits are not the canonical form
}

QByteArray decode_part(const QByteArray &part)
{
    QByteArray out;
    for (int i = 0; i < part.size(); ++i) {
        const char c = part.at(i);
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            FUZZ_CHECK(i + 2 < part.size(), "a % without two digits");
            const int high = hex_value(part.at(i + 1));
            const int low = hex_value(part.at(i + 2));
            FUZZ_CHECK(high >= 0 && low >= 0, "a % without two upper-case hexadecimal digits");
            const char byte = static_cast<char>(high * 16 + low);
            FUZZ_CHECK(!unreserved(byte) && byte != ' ', "an unreserved character or a space was escaped");
            out += byte;
            i += 2;
        } else {
            FUZZ_CHECK(unreserved(c), "a character outside the unreserved set left bare");
            out += c;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    FormFields fields;
    if (!input.isEmpty()) {
        const QList<QByteArray> parts = input.split('\0');
        for (int i = 0; i < parts.size(); i += 2)
            fields.append(
                { fuzz::text(parts.at(i)), i + 1 < parts.size() ? fuzz::text(parts.at(i + 1)) : QString() });
    }

    const QByteArray body = encode_form(fields);
    if (fields.isEmpty()) {
        FUZZ_CHECK(body.isEmpty(), "no fields give an empty body");
        return 0;
    }
    const QList<QByteArray> pairs = body.split('&');
    FUZZ_CHECK(pairs.size() == fields.size(), "one pair per field, joined by &");
    for (int i = 0; i < pairs.size(); ++i) {
        const int equals = pairs.at(i).indexOf('=');
        FUZZ_CHECK(equals >= 0 && pairs.at(i).indexOf('=', equals + 1) < 0, "each pair has exactly one =");
        FUZZ_CHECK(
            decode_part(pairs.at(i).left(equals)) == fields.at(i).first.toUtf8(), "a name decodes back");
        FUZZ_CHECK(
            decode_part(pairs.at(i).mid(equals + 1)) == fields.at(i).second.toUtf8(), "a value decodes back");
    }
    return 0;
}
