#include "account/client_reply.h"

namespace {
// Queued connections carry the reply from the sign-in thread, so the type must be known by name
// before the first connection is made.
const int client_reply_type_id = qRegisterMetaType<ClientReply>("ClientReply");
} // namespace

ClientAccount::ClientAccount(const JsonValue &object)
    : object(object)
{ }

QString ClientAccount::email() const
{
    return json_text(object.value(QStringLiteral("email")));
}

ClientReply::ClientReply(const JsonValue &object)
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
    const JsonValue value = object.value(QStringLiteral("user"));
    return value.is_object() ? ClientAccount(value) : ClientAccount();
}
