#pragma once

#include <memory>
#include <optional>
#include <QByteArray>
#include <QHash>
#include <QString>

// One value of a JSON record from the back end or the session file, as its readers need it.
// The root object keeps its members, and so does every object among them (a reply's `user`);
// deeper values are kept only as their compact JSON text.
class JsonValue
{
public:
    enum class Type { Undefined, Null, Bool, Number, String, Array, Object };
    using Members = QHash<QString, JsonValue>;

    JsonValue() = default;
    static JsonValue null();
    static JsonValue boolean(bool value);
    // `text` is how a text field reads the number; `nonzero` is false for any spelling of zero.
    static JsonValue number(const QString &text, bool nonzero);
    static JsonValue string(const QString &text);
    // `text` is the compact JSON form; `members` only where they are kept.
    static JsonValue container(
        Type type, bool nonempty, const QString &text, std::shared_ptr<const Members> members = nullptr);

    Type type() const { return kind; }
    bool is_string() const { return kind == Type::String; }
    bool is_object() const { return kind == Type::Object; }
    // The member of a kept object; Undefined when absent or not kept.
    JsonValue value(const QString &name) const;

private:
    friend bool json_value_present(const JsonValue &value);
    friend QString json_text(const JsonValue &value);

    Type kind = Type::Undefined;
    // True, a nonzero number, a non-empty text or container.
    bool present = false;
    // The text of a string, the reading of a number, the compact form of a container.
    QString text;
    std::shared_ptr<const Members> members;
};

// Reading rules shared by every reader of the back end's records and of the session file: a value is
// empty when it is absent, null, false, a number equal to zero, "", [] or {}.
bool json_value_present(const JsonValue &value);
// Empty text for an empty value, a text unchanged, anything else converted: a whole number as its
// decimal digits, exactly, at any size.
QString json_text(const JsonValue &value);

// The JSON object that the whole UTF-8 text holds (RFC 8259, strictly, nested at most 1024 deep);
// nullopt for anything else, a byte-order mark included.
std::optional<JsonValue> parse_json_object(const QByteArray &utf8);

// A JSON string: quotation mark and backslash escaped, \b \f \n \r \t, other controls as \u00xx,
// everything else as itself.
QString json_string(const QString &text);
