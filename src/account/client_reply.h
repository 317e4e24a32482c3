#pragma once

#include "account/json_value.h"

#include <QMetaType>
#include <QString>

class ClientAccount
{
public:
    ClientAccount() = default;
    explicit ClientAccount(const JsonValue &object);

    QString email() const;

    JsonValue object;
};

// The back end's reply: its JSON object, read through the rules of json_value.h.
class ClientReply
{
public:
    ClientReply() = default;
    explicit ClientReply(const JsonValue &object);

    bool success() const;
    QString token() const;
    QString message() const;
    ClientAccount user() const;

    JsonValue object;
};

Q_DECLARE_METATYPE(ClientReply)
