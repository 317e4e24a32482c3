#pragma once

#include "account/client_reply.h"

#include <QObject>
#include <QString>

// Runs one sign-in call on its own thread and reports the outcome.
class LoginWorker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginWorker)

public:
    LoginWorker(const QString &email, const QString &password);

    void run();

    const QString email;
    const QString password;

signals:
    void finished(const ClientReply &reply);
    void failed(const QString &text);
};
