#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

// Reading rules shared by every reader of the back end's records: a value is empty when it is
// absent, null, false, a number equal to zero, "", [] or {}.
bool json_value_present(const QJsonValue &value);
// Empty text for an empty value, a text unchanged, anything else converted (whole numbers exactly).
QString json_text(const QJsonValue &value);

class ClientAccount
{
public:
    ClientAccount() = default;
    explicit ClientAccount(const QJsonObject &object);

    QString email() const;

    QJsonObject object;
};

// The back end's reply: its JSON object, read through the rules above.
class ClientReply
{
public:
    ClientReply() = default;
    explicit ClientReply(const QJsonObject &object);

    bool success() const;
    QString token() const;
    QString message() const;
    ClientAccount user() const;

    QJsonObject object;
};

Q_DECLARE_METATYPE(ClientReply)
