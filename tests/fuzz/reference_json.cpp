#include "reference_json.h"

#include "account/strict_utf8.h"
#include "fuzz_check.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace {

// This decoding keeps a leading U+FEFF. Nullopt where RapidJSON 1.1 let a lone low surrogate escape
// through as an invalid sequence: no strict reader accepts that, so neither does the reference.
std::optional<QString> utf8_text(const char *data, rapidjson::SizeType size)
{
    return decode_strict_utf8(QByteArray(data, static_cast<int>(size)));
}

bool nonzero_mantissa(const QString &lexeme)
{
    for (const QChar c : lexeme) {
        if (c == QLatin1Char('e') || c == QLatin1Char('E'))
            break;
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler>
{
public:
    explicit Handler(ReferenceObject &result)
        : result(result)
    { }

    bool Null() { return value({ JsonValue::Type::Null, false, QString(), false }); }
    bool Bool(bool flag) { return value({ JsonValue::Type::Bool, flag, QString(), false }); }
    bool RawNumber(const char *data, rapidjson::SizeType size, bool)
    {
        const QString lexeme = QString::fromLatin1(data, static_cast<int>(size));
        const bool integer = !lexeme.contains(QLatin1Char('.')) && !lexeme.contains(QLatin1Char('e'))
            && !lexeme.contains(QLatin1Char('E'));
        return value({ JsonValue::Type::Number, nonzero_mantissa(lexeme), lexeme, integer });
    }
    bool String(const char *data, rapidjson::SizeType size, bool)
    {
        const std::optional<QString> text = utf8_text(data, size);
        return text && value({ JsonValue::Type::String, !text->isEmpty(), *text, false });
    }
    bool StartObject() { return start(JsonValue::Type::Object); }
    bool Key(const char *data, rapidjson::SizeType size, bool)
    {
        const std::optional<QString> text = utf8_text(data, size);
        if (!text)
            return false;
        if (depth == 1)
            key = *text;
        else if (depth == 2 && in_user)
            user_key = *text;
        return true;
    }
    bool EndObject(rapidjson::SizeType count) { return end(count); }
    bool StartArray() { return start(JsonValue::Type::Array); }
    bool EndArray(rapidjson::SizeType count) { return end(count); }

private:
    bool value(const ReferenceValue &read)
    {
        if (depth == 0)
            return true; // a root that is no object: refused by the caller
        if (depth == 1) {
            result.members.insert(key, read);
            if (key == QLatin1String("user"))
                result.user_members.clear();
        } else if (depth == 2 && in_user)
            result.user_members.insert(user_key, read);
        return true;
    }

    bool start(JsonValue::Type type)
    {
        if (depth == 0)
            root_type = type;
        if (depth == 1 && type == JsonValue::Type::Object && key == QLatin1String("user")) {
            // A later "user" replaces an earlier one.
            in_user = true;
            result.user_members.clear();
        }
        if (depth == 1) {
            container_key = key;
            container_type = type;
        }
        ++depth;
        if (depth > 1024)
            result.no_verdict = true;
        return true;
    }

    bool end(rapidjson::SizeType count)
    {
        --depth;
        if (depth == 1) {
            if (container_key == QLatin1String("user") && container_type != JsonValue::Type::Object)
                result.user_members.clear();
            in_user = false;
            result.members.insert(container_key, { container_type, count > 0, QString(), false });
        }
        if (depth == 0)
            result.accepted = root_type == JsonValue::Type::Object;
        return true;
    }

    ReferenceObject &result;
    int depth = 0;
    JsonValue::Type root_type = JsonValue::Type::Undefined;
    QString key;
    QString user_key;
    QString container_key;
    JsonValue::Type container_type = JsonValue::Type::Undefined;
    bool in_user = false;
};

} // namespace

ReferenceObject read_reference(const QByteArray &utf8)
{
    ReferenceObject result;
    // A raw NUL is never JSON; this reader would take it for the end of its input.
    if (utf8.contains('\0'))
        return result;
    rapidjson::MemoryStream stream(utf8.constData(), static_cast<size_t>(utf8.size()));
    rapidjson::Reader reader;
    Handler handler(result);
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag
        | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult parsed = reader.Parse<flags>(stream, handler);
    if (parsed.Code() == rapidjson::kParseErrorNumberTooBig)
        result.no_verdict = true;
    if (parsed.IsError()) {
        result.accepted = false;
        result.members.clear();
        result.user_members.clear();
    }
    return result;
}

void check_member(const JsonValue &read, const ReferenceValue &reference)
{
    FUZZ_CHECK(read.type() == reference.type, "a member's kind differs from the reference reader's");
    FUZZ_CHECK(
        json_value_present(read) == reference.present, "a member's presence differs from the reference");
    if (reference.type == JsonValue::Type::String)
        FUZZ_CHECK(json_text(read) == reference.text, "a text value did not come back unchanged");
    if (reference.type == JsonValue::Type::Number && reference.integer_lexeme && reference.present)
        FUZZ_CHECK(json_text(read) == reference.text, "a whole number did not read as its digits");
}

void check_against_reference(const std::optional<JsonValue> &read, const QByteArray &utf8)
{
    const ReferenceObject reference = read_reference(utf8);
    if (reference.no_verdict)
        return;
    FUZZ_CHECK(
        read.has_value() == reference.accepted, "the readers disagree on whether this is a JSON object");
    if (!read)
        return;
    for (auto it = reference.members.cbegin(); it != reference.members.cend(); ++it)
        check_member(read->value(it.key()), it.value());
    const JsonValue user = read->value(QStringLiteral("user"));
    for (auto it = reference.user_members.cbegin(); it != reference.user_members.cend(); ++it)
        check_member(user.value(it.key()), it.value());
}
