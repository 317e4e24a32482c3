#pragma once

#include <QString>

// The e-mail and the session token of the last remembered sign-in; both empty means none.
struct RememberedSession
{
    QString email;
    QString token;
};

// Reads SESSION_PATH; every problem gives the empty record, or an empty token.
RememberedSession load_remembered_session();
// Both return false on failure and leave any earlier file intact.
bool save_remembered_session(const QString &email, const QString &token);
bool clear_remembered_session();
