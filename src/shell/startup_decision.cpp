#include "account/account_client.h"
#include "account/session_store.h"
#include "console/main_window.h"
#include "shell/i18n.h"
#include "shell/startup.h"
#include "signin/login_window.h"

std::unique_ptr<QWidget> startup_decision()
{
    const RememberedSession remembered = load_remembered_session();

    if (!remembered.token.isEmpty()) {
        ClientReply reply;
        bool answered = false;
        try {
            reply = brivane_client_session(remembered.token);
            answered = true;
        } catch (const BackendError &) {
            // An unreachable back end counts as a refused session: ask for sign-in.
        }
        if (answered && reply.success()) {
            const QString reply_token = reply.token();
            const QString token = reply_token.isEmpty() ? remembered.token : reply_token;
            const QString reply_email = reply.user().email();
            const QString email = reply_email.isEmpty() ? remembered.email : reply_email;
            // A failed save only means the next start asks for sign-in again.
            if (!token.isEmpty() && !email.isEmpty())
                save_remembered_session(email, token);
            return std::make_unique<MainWindow>(email, system_language_label());
        }
    }
    return std::make_unique<LoginWindow>(remembered.email);
}
