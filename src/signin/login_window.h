#pragma once

#include <memory>
#include <QPointer>
#include <QString>
#include <QWidget>

class ClientReply;
class LanguageSelector;
class LoginLoadingDialog;
class LoginWorker;
class MainWindow;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QThread;
class RememberCheckBox;

// The fixed-size sign-in form and the background sign-in it starts.
class LoginWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginWindow)

public:
    explicit LoginWindow(
        const QString &remembered_email = QString(), const QString &language_label = QString());
    // Asks a running sign-in call to abort and waits for its thread: a running QThread must not be destroyed.
    ~LoginWindow() override;

    void _build_ui();
    void _set_language(const QString &language);
    void _apply_language();
    void _open_forgot_password_page();

    void _login();
    void _set_login_busy(bool busy);
    void _handle_login_error(const QString &message);
    void _handle_login_result(const ClientReply &result, const QString &email);
    void _clear_login_thread(QThread *finished_thread);

    // The console opened after a sign-in; kept so that it outlives this closed window.
    std::unique_ptr<MainWindow> main_window;
    QString remembered_email;
    RememberCheckBox *remember_check = nullptr;
    bool login_busy = false;
    QPointer<LoginLoadingDialog> loading_dialog;
    bool login_cursor_active = false;
    QPointer<QThread> login_thread;
    QPointer<LoginWorker> login_worker;
    QString language_label;

    LanguageSelector *language_select = nullptr;
    QLabel *support_title = nullptr;
    QLabel *form_title = nullptr;
    QLabel *form_hint = nullptr;
    QLabel *email_label = nullptr;
    QLabel *password_label = nullptr;
    QLineEdit *email_input = nullptr;
    QLineEdit *password_input = nullptr;
    QPushButton *forgot_button = nullptr;
    QPushButton *login_button = nullptr;

private:
    QFrame *_build_surface();
    void _build_brand_panel(QFrame *brand_panel);
    void _build_form(QFrame *form_panel);
};
