#include "signin/login_worker.h"

#include "account/account_client.h"

#include <QMetaType>

LoginWorker::LoginWorker(const QString &email, const QString &password)
    : QObject(nullptr)
    , email(email)
    , password(password)
{
    // The reply crosses to the GUI thread through a queued connection.
    qRegisterMetaType<ClientReply>();
}

void LoginWorker::run()
{
    ClientReply reply;
    try {
        reply = brivane_client_login(email, password);
    } catch (const BackendError &error) {
        emit failed(error.text());
        return;
    }
    emit finished(reply);
}
