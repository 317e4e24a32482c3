#include "signin/login_window.h"

#include "account/account_client.h"
#include "account/client_reply.h"
#include "account/session_store.h"
#include "console/main_window.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/images.h"
#include "shell/scale.h"
#include "signin/login_worker.h"
#include "widgets/app_message_dialog.h"
#include "widgets/cached_drop_shadow.h"
#include "widgets/language_selector.h"
#include "widgets/login_loading_dialog.h"
#include "widgets/platform_preview.h"
#include "widgets/remember_check_box.h"

#include <initializer_list>
#include <memory>
#include <QApplication>
#include <QColor>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QThread>
#include <QUrl>

namespace {
// Geometry in design pixels, each length passed through dp when applied.
constexpr int WINDOW_WIDTH = 800;
constexpr int WINDOW_HEIGHT = 600;
// Leaves a margin of 16 on each side of the window for the shadow to show in: 16 + 768 + 16 = 800
// and 16 + 568 + 16 = 600.
constexpr QRect SURFACE_RECT(16, 16, 768, 568);
constexpr int SHADOW_BLUR = 34;
constexpr int SHADOW_OFFSET_Y = 12;
// Colour channels are not lengths and do not pass through dp. An alpha of 50 out of 255 is about
// 20 percent opacity.
constexpr int SHADOW_RED = 18;
constexpr int SHADOW_GREEN = 32;
constexpr int SHADOW_BLUE = 51;
constexpr int SHADOW_ALPHA = 50;
// The two panels split the surface without a gap, 336 + 432 = 768, so a change to one width must
// be matched in the other. Rectangles placed inside a panel are relative to that panel's corner.
constexpr QRect BRAND_PANEL_RECT(0, 0, 336, 568);
constexpr QRect FORM_PANEL_RECT(336, 0, 432, 568);
constexpr QRect LANGUAGE_CHIP_RECT(288, 36, 96, 28);

constexpr QRect LOGO_CARD_RECT(28, 36, 280, 106);
// Relative to the logo card, not to the brand panel.
constexpr QRect LOGO_RECT(12, 8, 256, 90);
constexpr QRect SUPPORT_TITLE_RECT(28, 190, 128, 22);
// Left and top edges of a three by three grid. Columns are 98 apart and rows 88, which leaves gaps
// of 37 and 34 around previews of 61 x 54.
constexpr int PREVIEW_COLUMNS[] = { 40, 138, 236 };
constexpr int PREVIEW_ROWS[] = { 226, 314, 402 };
constexpr int PREVIEW_WIDTH = 61;
constexpr int PREVIEW_HEIGHT = 54;

constexpr QRect FORM_TITLE_RECT(48, 58, 240, 38);
constexpr QRect FORM_HINT_RECT(48, 98, 288, 22);
constexpr QRect EMAIL_LABEL_RECT(48, 164, 96, 19);
constexpr QRect EMAIL_INPUT_RECT(48, 191, 336, 42);
constexpr QRect PASSWORD_LABEL_RECT(48, 256, 96, 19);
constexpr QRect PASSWORD_INPUT_RECT(48, 284, 336, 42);
constexpr QRect REMEMBER_RECT(48, 360, 180, 24);
constexpr QRect FORGOT_RECT(304, 360, 80, 24);
constexpr QRect LOGIN_BUTTON_RECT(48, 408, 336, 43);

// Position and size are rounded separately. At a scale of 1.25, the rectangle (48, 191, 336, 42)
// becomes (60, 239, 420, 52): 238.75 rounds up, and 52.5 goes to the even 52. A zero coordinate
// stays 0.
QRect scaled(const QRect &rect)
{
    return QRect(dp(rect.x()), dp(rect.y()), dp(rect.width()), dp(rect.height()));
}

// The label starts without text, which _apply_language or a pixmap supplies later. The object name
// is what id selectors in a style sheet match.
QLabel *make_label(const QString &object_name, const QRect &rect, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setGeometry(scaled(rect));
    return label;
}

QLineEdit *make_line_edit(const QRect &rect, QWidget *parent)
{
    auto *input = new QLineEdit(parent);
    input->setGeometry(scaled(rect));
    input->setPlaceholderText(QString());
    input->setClearButtonEnabled(false);
    return input;
}
} // namespace

// The parameters hide the members of the same names inside the constructor. An empty language is
// replaced only in the member, which is the one _build_ui reads, so code added to this body must
// not rely on the parameter.
LoginWindow::LoginWindow(const QString &remembered_email, const QString &language_label)
    : QWidget(nullptr)
    , remembered_email(remembered_email)
    , language_label(language_label.isEmpty() ? system_language_label() : language_label)
{
    setWindowTitle(APP_NAME + QStringLiteral(" - Login"));
    setWindowIcon(app_icon());
    setFixedSize(dp(WINDOW_WIDTH), dp(WINDOW_HEIGHT));
    setObjectName(QStringLiteral("loginWindow"));
    _build_ui();
}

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

void LoginWindow::_build_ui()
{
    auto *surface = _build_surface();

    auto *brand_panel = new QFrame(surface);
    brand_panel->setObjectName(QStringLiteral("brandPanel"));
    brand_panel->setGeometry(scaled(BRAND_PANEL_RECT));

    auto *form_panel = new QFrame(surface);
    form_panel->setObjectName(QStringLiteral("formPanel"));
    form_panel->setGeometry(scaled(FORM_PANEL_RECT));

    language_select = new LanguageSelector(form_panel, language_label);
    language_select->setGeometry(scaled(LANGUAGE_CHIP_RECT));
    connect(language_select, &LanguageSelector::languageChanged, this, &LoginWindow::_set_language);

    _build_brand_panel(brand_panel);
    _build_form(form_panel);

    _apply_language();
    login_button->setFocus();
}

QFrame *LoginWindow::_build_surface()
{
    auto *surface = new QFrame(this);
    surface->setObjectName(QStringLiteral("loginSurface"));
    surface->setGeometry(scaled(SURFACE_RECT));

    // Blurred once, not on every caret blink: the surface's shape is fixed.
    auto *shadow = new CachedDropShadowEffect(this);
    shadow->setBlurRadius(dp(SHADOW_BLUR));
    shadow->setOffset(0, dp(SHADOW_OFFSET_Y));
    shadow->setColor(QColor(SHADOW_RED, SHADOW_GREEN, SHADOW_BLUE, SHADOW_ALPHA));
    surface->setGraphicsEffect(shadow);
    return surface;
}

void LoginWindow::_build_brand_panel(QFrame *brand_panel)
{
    auto *logo_card = new QFrame(brand_panel);
    logo_card->setObjectName(QStringLiteral("logoCard"));
    logo_card->setGeometry(scaled(LOGO_CARD_RECT));

    QLabel *logo = make_label(QStringLiteral("brandLogo"), LOGO_RECT, logo_card);
    logo->setPixmap(sharp_pixmap(LOGO_PATH(), dp(LOGO_RECT.width()), dp(LOGO_RECT.height())));
    logo->setAlignment(Qt::AlignCenter);

    support_title = make_label(QStringLiteral("supportTitle"), SUPPORT_TITLE_RECT, brand_panel);

    const QStringList &platforms = PLATFORMS();
    for (int i = 0; i < platforms.size(); ++i) {
        auto *preview = new PlatformPreview(platforms.at(i), brand_panel);
        preview->setGeometry(
            dp(PREVIEW_COLUMNS[i % 3]), dp(PREVIEW_ROWS[i / 3]), dp(PREVIEW_WIDTH), dp(PREVIEW_HEIGHT));
    }
}

void LoginWindow::_build_form(QFrame *form_panel)
{
    form_title = make_label(QStringLiteral("formTitle"), FORM_TITLE_RECT, form_panel);
    form_hint = make_label(QStringLiteral("formHint"), FORM_HINT_RECT, form_panel);
    email_label = make_label(QStringLiteral("fieldLabel"), EMAIL_LABEL_RECT, form_panel);

    email_input = make_line_edit(EMAIL_INPUT_RECT, form_panel);
    email_input->setText(remembered_email);

    password_label = make_label(QStringLiteral("fieldLabel"), PASSWORD_LABEL_RECT, form_panel);

    password_input = make_line_edit(PASSWORD_INPUT_RECT, form_panel);
    password_input->setEchoMode(QLineEdit::Password);

    remember_check = new RememberCheckBox(QString(), form_panel);
    remember_check->setObjectName(QStringLiteral("rememberCheck"));
    remember_check->setGeometry(scaled(REMEMBER_RECT));
    remember_check->setChecked(!remembered_email.isEmpty());

    forgot_button = new QPushButton(form_panel);
    forgot_button->setObjectName(QStringLiteral("linkButton"));
    forgot_button->setGeometry(scaled(FORGOT_RECT));
    forgot_button->setFlat(true);
    connect(forgot_button, &QPushButton::clicked, this, &LoginWindow::_open_forgot_password_page);

    login_button = new QPushButton(form_panel);
    login_button->setObjectName(QStringLiteral("primaryButton"));
    login_button->setGeometry(scaled(LOGIN_BUTTON_RECT));
    connect(login_button, &QPushButton::clicked, this, &LoginWindow::_login);
}

void LoginWindow::_set_language(const QString &language)
{
    language_label = language;
    _apply_language();
}

// Overwrites every translated text of the form, so it can be repeated at will. What the user has
// typed stays, since only the placeholders of the input fields change.
void LoginWindow::_apply_language()
{
    const QString language = language_label;
    support_title->setText(::tr(language, QStringLiteral("support_title")));
    form_title->setText(::tr(language, QStringLiteral("login_title")));
    form_hint->setText(::tr(language, QStringLiteral("login_hint")));
    email_label->setText(::tr(language, QStringLiteral("email")));
    email_input->setPlaceholderText(::tr(language, QStringLiteral("email_placeholder")));
    password_label->setText(::tr(language, QStringLiteral("password")));
    password_input->setPlaceholderText(::tr(language, QStringLiteral("password_placeholder")));
    remember_check->setText(::tr(language, QStringLiteral("remember_login")));
    forgot_button->setText(::tr(language, QStringLiteral("forgot_password")));
    // Chooses the label by the same rule as _set_login_busy; the two must agree.
    login_button->setText(
        ::tr(language, login_busy ? QStringLiteral("login_loading") : QStringLiteral("login_button")));
}

// The language code is appended as the first query parameter, so the configured address must not
// contain a query already.
void LoginWindow::_open_forgot_password_page()
{
    // Nothing to tell the user when no browser opens.
    QDesktopServices::openUrl(
        QUrl(FORGOT_PASSWORD_URL() + QStringLiteral("?lang=") + website_lang_code(language_label)));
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
