/*
 * Gives typed access to the back end's JSON without ever failing on an unexpected type. The
 * accessors look up a key at each call and pass the value through two shared rules, one deciding
 * whether it counts as empty and one turning it into text. A missing key therefore reads as false
 * or as empty text. Registering the reply's meta type happens during static initialisation, before
 * main runs.
 */
#include "account/client_reply.h"

#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace {
// Queued connections carry the reply from the sign-in thread, so the type must be known by name
// before the first connection is made.
const int client_reply_type_id = qRegisterMetaType<ClientReply>("ClientReply");
} // namespace

bool json_value_present(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return false;
}

QString json_text(const QJsonValue &value)
{
    // Removes the empty values first, so the cases below see no false, zero, null or empty
    // container.
    if (!json_value_present(value))
        return QString();
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return QStringLiteral("true");
    case QJsonValue::Double: {
        // The variant keeps a parsed whole number as a 64-bit integer, exact beyond 2^53.
        const QVariant variant = value.toVariant();
        // 9007199254740993 keeps its last digit here, while as a double it would become
        // 9007199254740992.
        if (variant.userType() == QMetaType::LongLong)
            return QString::number(variant.toLongLong());
        const double number = value.toDouble();
        // Whole numbers held as doubles are written out without an exponent, so 1e20 becomes 1
        // followed by 20 zeros; 2.5 goes on to the shortest form, "2.5".
        if (std::isfinite(number) && std::floor(number) == number)
            return QString::number(number, 'f', 0);
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

ClientAccount::ClientAccount(const QJsonObject &object)
    : object(object)
{ }

QString ClientAccount::email() const
{
    return json_text(object.value(QStringLiteral("email")));
}

ClientReply::ClientReply(const QJsonObject &object)
    : object(object)
{ }

// Accepts any value that is not empty, so 1 or "ok" counts as success just as true does.
bool ClientReply::success() const
{
    return json_value_present(object.value(QStringLiteral("success")));
}

QString ClientReply::token() const
{
    return json_text(object.value(QStringLiteral("token")));
}

QString ClientReply::message() const
{
    return json_text(object.value(QStringLiteral("message")));
}

ClientAccount ClientReply::user() const
{
    const QJsonValue value = object.value(QStringLiteral("user"));
    // Anything but an object gives an empty account, whose email() is empty text.
    return value.isObject() ? ClientAccount(value.toObject()) : ClientAccount();
}
