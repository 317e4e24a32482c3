#pragma once

#include "account/client_reply.h"

#include <exception>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The one error of a failed exchange with the back end; carries a user-facing text.
class BackendError : public std::exception
{
public:
    explicit BackendError(QString text);
    const QString &text() const noexcept { return message; }
    const char *what() const noexcept override { return utf8.constData(); }

private:
    QString message;
    QByteArray utf8;
};

// Ordered form fields: name, value.
using FormFields = QList<QPair<QString, QString>>;

// application/x-www-form-urlencoded body: space as "+", unreserved ASCII kept, other bytes %XX.
QByteArray encode_form(const FormFields &fields);

// Decodes and parses a reply body (strict UTF-8 for 2xx, U+FFFD replacement otherwise) into its
// JSON object; throws BackendError when it is not one.
ClientReply parse_reply(long status, const QByteArray &body);

// Blocking HTTPS POST of the form; returns the reply's JSON object or throws BackendError, also for a
// reply body beyond 2 MiB.
ClientReply brivane_request(const QString &url, const FormFields &payload_data);
ClientReply brivane_client_login(const QString &email, const QString &password);
ClientReply brivane_client_session(const QString &token);

// Process-wide: calls in flight return promptly with BackendError, and later calls fail at once.
// The program asks for it when it ends while a sign-in runs.
void brivane_abort_requests();

namespace test_seam {
// Trust one more CA (PEM) besides the system store, for a loopback test server.
void set_extra_ca_pem(const QByteArray &pem);
// The hashed CA folder that stands for the system store; empty for libcurl's default folder.
void set_system_ca_path(const QString &folder);
// The per-wait time-out, 8000 ms unless a test shortens it.
void set_wait_timeout_ms(int ms);
// Undoes brivane_abort_requests.
void reset_abort_requests();
} // namespace test_seam
