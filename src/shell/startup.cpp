#include "shell/startup.h"

#include "account/account_client.h"
#include "account/client_reply.h"
#include "account/session_store.h"
#include "console/main_window.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/images.h"
#include "shell/style.h"
#include "signin/login_window.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

constexpr char GL_INTEGRATION_VARIABLE[] = "QT_XCB_GL_INTEGRATION";

} // namespace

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

bool choose_gl_integration()
{
    // Nothing here draws with OpenGL; xcb's GL probing would load Mesa at the first show().
    if (qEnvironmentVariableIsSet(GL_INTEGRATION_VARIABLE))
        return false;
    qputenv(GL_INTEGRATION_VARIABLE, QByteArrayLiteral("none"));
    return true;
}

int run_application(int &argc, char **argv, const std::function<void(QWidget *)> &on_shown)
{
    init_base_dir();
    const bool gl_integration_chosen = choose_gl_integration();
    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(app_icon());
    load_style(app);

    // Held until the event loop returns, also after the window has been closed.
    const std::unique_ptr<QWidget> window = startup_decision();
    window->show();
    // The xcb plugin reads the setting once, for the first window; a browser started for a link
    // must not inherit it.
    if (gl_integration_chosen)
        qunsetenv(GL_INTEGRATION_VARIABLE);
    QTimer::singleShot(0, window.get(), [w = window.get()] { w->raise(); });
    if (on_shown)
        on_shown(window.get());
    return app.exec();
}
