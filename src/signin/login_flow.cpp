#include "account/account_client.h"
#include "account/session_store.h"
#include "console/main_window.h"
#include "shell/i18n.h"
#include "signin/login_window.h"
#include "signin/login_worker.h"
#include "widgets/app_message_dialog.h"
#include "widgets/language_selector.h"
#include "widgets/login_loading_dialog.h"
#include "widgets/remember_check_box.h"

#include <initializer_list>
#include <memory>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

LoginWindow::~LoginWindow()
{
    // The program is ending while a sign-in call runs: stop the transfer and join the thread, since
    // destroying a running QThread aborts the process. The thread's own quit request is queued to
    // this (blocked) thread, so ask it directly.
    if (login_thread && login_thread->isRunning()) {
        brivane_abort_requests();
        login_thread->quit();
        login_thread->wait();
    }
    if (login_cursor_active) {
        QApplication::restoreOverrideCursor();
        login_cursor_active = false;
    }
}

void LoginWindow::_login()
{
    if (login_busy)
        return;

    const QString email = email_input->text().trimmed();
    const QString password = password_input->text().trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        show_app_message(this, ::tr(language_label, QStringLiteral("login_failed")),
            ::tr(language_label, QStringLiteral("missing_credentials")), language_label);
        return;
    }

    _set_login_busy(true);

    auto *thread = new QThread(this);
    login_thread = thread;
    auto worker = std::make_unique<LoginWorker>(email, password);
    worker->moveToThread(thread);
    LoginWorker *const attempt = worker.get();
    login_worker = attempt;

    connect(thread, &QThread::started, attempt, &LoginWorker::run);
    connect(attempt, &LoginWorker::finished, this,
        [this, email](const ClientReply &reply) { _handle_login_result(reply, email); });
    connect(attempt, &LoginWorker::failed, this, &LoginWindow::_handle_login_error);
    connect(attempt, &LoginWorker::finished, thread, &QThread::quit);
    connect(attempt, &LoginWorker::failed, thread, &QThread::quit);
    connect(attempt, &LoginWorker::finished, attempt, &QObject::deleteLater);
    connect(attempt, &LoginWorker::failed, attempt, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] { _clear_login_thread(thread); });

    // From here on the worker deletes itself after its one signal.
    worker.release();
    thread->start();
}

void LoginWindow::_set_login_busy(bool busy)
{
    login_busy = busy;
    const std::initializer_list<QWidget *> controls
        = { email_input, password_input, remember_check, forgot_button, language_select, login_button };
    for (QWidget *control : controls)
        control->setEnabled(!busy);
    login_button->setText(
        ::tr(language_label, busy ? QStringLiteral("login_loading") : QStringLiteral("login_button")));

    if (busy) {
        loading_dialog = new LoginLoadingDialog(language_label, this);
        if (!login_cursor_active) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            login_cursor_active = true;
        }
        loading_dialog->show_centered();
    } else {
        // The card may already be gone: it deletes itself when the user dismisses it.
        if (loading_dialog) {
            loading_dialog->close();
            loading_dialog = nullptr;
        }
        if (login_cursor_active) {
            QApplication::restoreOverrideCursor();
            login_cursor_active = false;
        }
    }
    QApplication::processEvents();
}

void LoginWindow::_handle_login_error(const QString &message)
{
    _set_login_busy(false);
    show_app_message(this, ::tr(language_label, QStringLiteral("connection_failed")),
        message + QStringLiteral("\n\n") + ::tr(language_label, QStringLiteral("start_brivane")),
        language_label);
}

void LoginWindow::_handle_login_result(const ClientReply &result, const QString &email)
{
    if (!result.success()) {
        _set_login_busy(false);
        const QString message = result.message();
        show_app_message(this, ::tr(language_label, QStringLiteral("login_failed")),
            message.isEmpty() ? ::tr(language_label, QStringLiteral("auth_failed")) : message,
            language_label);
        return;
    }

    // The sign-in itself has succeeded: a session file that cannot be written or deleted only changes
    // what the next start finds, so neither failure stops the hand-over.
    const QString token = result.token();
    if (remember_check->isChecked() && !token.isEmpty())
        static_cast<void>(save_remembered_session(email, token));
    else
        static_cast<void>(clear_remembered_session());

    _set_login_busy(false);
    main_window = std::make_unique<MainWindow>(email, language_label);
    main_window->show();
    close();
}

void LoginWindow::_clear_login_thread(QThread *finished_thread)
{
    // An older attempt's thread may end after a newer attempt has started; keep the newer references.
    if (login_thread != finished_thread)
        return;
    login_thread = nullptr;
    login_worker = nullptr;
}
