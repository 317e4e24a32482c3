#include "account/json_value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <QLocale>
#include <string>
#include <vector>

namespace {

// Deeper than any record of ours, as deep as the reader used before; guards the frame stack.
constexpr std::size_t MAX_DEPTH = 1024;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_number_char(char c)
{
    return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The RFC 8259 number grammar; `exponent10` is the power of ten of the leading significant digit
// (saturated), `nonzero` whether any significant digit is not 0.
struct NumberShape
{
    bool valid = false;
    bool integer = true;
    bool nonzero = false;
    long long exponent10 = 0;
};

NumberShape number_shape(const char *begin, const char *end)
{
    NumberShape shape;
    const char *p = begin;
    if (p != end && *p == '-')
        ++p;
    if (p == end || !is_digit(*p))
        return shape;
    long long leading = 0; // position of the first significant digit relative to the point
    bool found = false;
    long long integer_digits = 0;
    if (*p == '0') {
        ++p;
    } else {
        while (p != end && is_digit(*p)) {
            ++integer_digits;
            ++p;
        }
        found = true;
        leading = integer_digits;
    }
    if (p != end && *p == '.') {
        shape.integer = false;
        ++p;
        if (p == end || !is_digit(*p))
            return shape;
        long long position = 0;
        while (p != end && is_digit(*p)) {
            --position;
            if (!found && *p != '0') {
                found = true;
                leading = position + 1;
            }
            ++p;
        }
    }
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        shape.integer = false;
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        if (p == end || !is_digit(*p))
            return shape;
        constexpr long long limit = std::numeric_limits<long long>::max() / 20;
        while (p != end && is_digit(*p)) {
            if (exponent < limit)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negative)
            exponent = -exponent;
    }
    shape.valid = p == end;
    shape.nonzero = found;
    shape.exponent10 = leading + exponent;
    return shape;
}

// True for a number that the parser's conversion to double would turn infinite.
bool overflows_double(const char *begin, const char *end, const NumberShape &shape)
{
    if (!shape.nonzero || shape.exponent10 < 308)
        return false;
    if (shape.exponent10 > 310)
        return true;
    const std::string lexeme(begin, end);
    errno = 0;
    const double value = std::strtod(lexeme.c_str(), nullptr);
    return !std::isfinite(value) || errno == ERANGE;
}

// The parser refuses numbers beyond the range of double although they are valid JSON. Each such
// number outside strings becomes "0" padded with spaces (so the text keeps its layout and its
// validity), and its lexeme is kept under its ordinal among all numbers, for the reader to restore.
QByteArray mask_overflowing_numbers(const QByteArray &utf8, QHash<int, QByteArray> &originals)
{
    QByteArray masked;
    const char *data = utf8.constData();
    const int size = utf8.size();
    bool in_string = false;
    int ordinal = 0;
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (c != '-' && !is_digit(c))
            continue;
        int end = i;
        while (end < size && is_number_char(data[end]))
            ++end;
        const NumberShape shape = number_shape(data + i, data + end);
        if (shape.valid) {
            if (overflows_double(data + i, data + end, shape)) {
                if (masked.isEmpty())
                    masked = utf8;
                originals.insert(ordinal, utf8.mid(i, end - i));
                masked[i] = '0';
                for (int j = i + 1; j < end; ++j)
                    masked[j] = ' ';
            }
            ++ordinal;
        }
        i = end - 1;
    }
    return masked;
}

// How a text field reads a number given as fraction or exponent: the lexeme itself where a double
// cannot hold it (beyond its range, or so small that it would read as zero).
QString float_text(double value, const std::string &lexeme, const NumberShape &shape)
{
    if (shape.integer)
        return QString::fromStdString(lexeme);
    if (std::isfinite(value) && value != 0.0) {
        if (std::floor(value) == value)
            return QString::number(value, 'f', 0);
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }
    return QString::fromStdString(lexeme);
}

// QString::fromUtf8 drops a leading byte-order mark, which in a JSON text is a character like any other.
QString text_of(const std::string &utf8)
{
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return QChar(0xFEFF) + QString::fromUtf8(utf8.data() + 3, static_cast<int>(utf8.size()) - 3);
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

// SAX reader that keeps the root object's members, the members of the objects among them, and the
// compact text of every container below the root.
class ObjectReader final : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit ObjectReader(const QHash<int, QByteArray> &overflowed)
        : overflowed(overflowed)
    { }

    std::optional<JsonValue> result() const { return done ? std::optional<JsonValue>(root) : std::nullopt; }

    bool null() override { return scalar(JsonValue::null(), QStringLiteral("null")); }
    bool boolean(bool value) override
    {
        return scalar(JsonValue::boolean(value), value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    bool number_integer(number_integer_t value) override
    {
        if (restored_number())
            return restored();
        const QString digits = QString::number(value);
        return scalar(JsonValue::number(digits, value != 0), digits);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (restored_number())
            return restored();
        const QString digits = QString::number(value);
        return scalar(JsonValue::number(digits, value != 0), digits);
    }
    bool number_float(number_float_t value, const string_t &lexeme) override
    {
        if (restored_number())
            return restored();
        const NumberShape shape = number_shape(lexeme.data(), lexeme.data() + lexeme.size());
        return scalar(JsonValue::number(float_text(value, lexeme, shape), shape.nonzero),
            QString::fromStdString(lexeme));
    }
    bool string(string_t &value) override
    {
        const QString text = text_of(value);
        return scalar(JsonValue::string(text), recording() ? json_string(text) : QString());
    }
    bool binary(binary_t &) override { return false; }
    bool key(string_t &value) override
    {
        Frame &frame = frames.back();
        frame.key = text_of(value);
        if (frames.size() > 1) {
            if (frame.nonempty)
                text += QLatin1Char(',');
            text += json_string(frame.key) + QLatin1Char(':');
        }
        frame.nonempty = true;
        return true;
    }
    bool start_object(std::size_t) override { return start(true); }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override { return start(false); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    struct Frame
    {
        bool object = false;
        bool nonempty = false;
        int text_start = 0;
        QString key;
        std::shared_ptr<JsonValue::Members> members;
    };

    // Inside a container below the root, whose text is being written.
    bool recording() const { return frames.size() > 1; }

    bool restored_number()
    {
        const auto found = overflowed.constFind(number_ordinal++);
        if (found == overflowed.constEnd())
            return false;
        restored_lexeme = QString::fromLatin1(*found);
        return true;
    }
    bool restored() { return scalar(JsonValue::number(restored_lexeme, true), restored_lexeme); }

    void separate()
    {
        Frame &frame = frames.back();
        if (frame.object)
            return; // the key wrote its own separator
        if (frame.nonempty)
            text += QLatin1Char(',');
        frame.nonempty = true;
    }

    void keep(const JsonValue &value)
    {
        Frame &frame = frames.back();
        if (frame.members)
            frame.members->insert(frame.key, value); // a repeated name: the last one counts
    }

    bool scalar(const JsonValue &value, const QString &json_form)
    {
        if (frames.empty())
            return false; // a root that is no object
        if (recording()) {
            separate();
            text += json_form;
        }
        keep(value);
        return true;
    }

    bool start(bool object)
    {
        if (frames.size() >= MAX_DEPTH)
            return false;
        if (frames.empty() && !object)
            return false;
        Frame frame;
        frame.object = object;
        if (!frames.empty()) {
            if (recording())
                separate();
            frame.text_start = text.size();
            text += object ? QLatin1Char('{') : QLatin1Char('[');
        }
        if (object && frames.size() < 2)
            frame.members = std::make_shared<JsonValue::Members>();
        frames.push_back(std::move(frame));
        return true;
    }

    bool end()
    {
        Frame frame = std::move(frames.back());
        frames.pop_back();
        const JsonValue::Type type = frame.object ? JsonValue::Type::Object : JsonValue::Type::Array;
        if (frames.empty()) {
            root = JsonValue::container(type, frame.nonempty, QString(), std::move(frame.members));
            done = true;
            return true;
        }
        text += frame.object ? QLatin1Char('}') : QLatin1Char(']');
        if (frames.back().members)
            keep(JsonValue::container(
                type, frame.nonempty, text.mid(frame.text_start), std::move(frame.members)));
        if (frames.size() == 1)
            text.clear();
        return true;
    }

    const QHash<int, QByteArray> &overflowed;
    int number_ordinal = 0;
    QString restored_lexeme;
    std::vector<Frame> frames;
    QString text;
    JsonValue root;
    bool done = false;
};

} // namespace

JsonValue JsonValue::null()
{
    JsonValue value;
    value.kind = Type::Null;
    return value;
}

JsonValue JsonValue::boolean(bool flag)
{
    JsonValue value;
    value.kind = Type::Bool;
    value.present = flag;
    value.text = flag ? QStringLiteral("true") : QString();
    return value;
}

JsonValue JsonValue::number(const QString &text, bool nonzero)
{
    JsonValue value;
    value.kind = Type::Number;
    value.present = nonzero;
    value.text = nonzero ? text : QString();
    return value;
}

JsonValue JsonValue::string(const QString &text)
{
    JsonValue value;
    value.kind = Type::String;
    value.present = !text.isEmpty();
    value.text = text;
    return value;
}

JsonValue JsonValue::container(
    Type type, bool nonempty, const QString &text, std::shared_ptr<const Members> members)
{
    JsonValue value;
    value.kind = type;
    value.present = nonempty;
    value.text = text;
    value.members = std::move(members);
    return value;
}

JsonValue JsonValue::value(const QString &name) const
{
    return members ? members->value(name) : JsonValue();
}

bool json_value_present(const JsonValue &value)
{
    return value.present;
}

QString json_text(const JsonValue &value)
{
    return value.present ? value.text : QString();
}

std::optional<JsonValue> parse_json_object(const QByteArray &utf8)
{
    // The parser skips a leading byte-order mark, which is no JSON white space, and takes a NUL byte
    // for the end of its input; a raw NUL is valid nowhere in JSON.
    if (utf8.startsWith("\xEF\xBB\xBF") || utf8.contains('\0'))
        return std::nullopt;
    try {
        QHash<int, QByteArray> overflowed;
        const QByteArray masked = mask_overflowing_numbers(utf8, overflowed);
        const QByteArray &input = overflowed.isEmpty() ? utf8 : masked;
        ObjectReader reader(overflowed);
        const char *begin = input.constData();
        if (!nlohmann::json::sax_parse(begin, begin + input.size(), &reader))
            return std::nullopt;
        return reader.result();
    } catch (const std::exception &) {
        // Out of memory on a hostile text is a text we cannot read, not the end of the program.
        return std::nullopt;
    }
}

QString json_string(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}
