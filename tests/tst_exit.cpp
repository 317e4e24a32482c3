/*
 * Clicks Exit on a real console window inside the test process, then checks what is left: one
 * visible sign-in window with an empty form in the console's language, no usable remembered
 * session, and no request to the server. The home folder is moved once for the whole run, while
 * every test gets a new installation with its own recording HTTPS server. Tests pass the console
 * to click_exit and then to check_fresh_sign_in, which finds the new window through
 * console.login_window. Since that check expects a count of zero, a test that makes requests of
 * its own must clear the recording before Exit.
 */
#include "account/account_client.h"
#include "account/session_store.h"
#include "console/main_window.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/startup.h"
#include "shell/style.h"
#include "signin/login_window.h"
#include "support/test_installation.h"
#include "support/test_user_home.h"
#include "support/widget_probes.h"
#include "widgets/language_popup.h"
#include "widgets/language_selector.h"
#include "widgets/remember_check_box.h"

#include <memory>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

const QString LOGIN_CALL = QStringLiteral("/api/client/login");
const QString SESSION_CALL = QStringLiteral("/api/client/session");

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

QList<QWidget *> visible_windows()
{
    // topLevelWidgets also lists hidden windows, and the console is only hidden by Exit, so
    // visibility has to be tested for each one.
    QList<QWidget *> visible;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow())
            visible << widget;
    }
    return visible;
}

// What a deleteLater anywhere in Exit would do before the next event-loop turn.
void run_deferred_deletes()
{
    // processEvents alone can leave deferred deletes pending, so they are sent explicitly; the
    // null receiver covers all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class TestExit final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exit_keeps_language_and_forgets_session_data();
    void exit_keeps_language_and_forgets_session();
    void exit_after_remembered_sign_in();
    void exit_without_session_file();
    void exit_when_session_cannot_be_deleted();

private:
    // The console shown and exposed, its Exit clicked as a user does; returns the new sign-in window.
    LoginWindow *click_exit(MainWindow &console);
    void check_fresh_sign_in(MainWindow &console, const QString &language);

    TestHttpsServer &server() const { return program->server(); }

    // Declared before program, so it is destroyed after it: the installation never outlives the
    // home folder.
    std::unique_ptr<TestUserHome> home;
    std::unique_ptr<TestInstallation> program;
};

void TestExit::initTestCase()
{
    // Fonts are looked up before the home folder moves, so the grab shows the fonts of a normal session.
    QVERIFY(!QFontDatabase().families().isEmpty());
    home = std::make_unique<TestUserHome>();
    QVERIFY(home->isValid());
    load_style(*qApp);
}

void TestExit::init()
{
    program = std::make_unique<TestInstallation>(QStringLiteral(CORVETH_SOURCE_DIR "/assets"));
    QVERIFY(program->start());
    // Answers every call it is asked, so that only the recording tells whether Exit asked anything.
    server().set_reply(SESSION_CALL, TestReply::json(200, R"({"success": true})"));
    server().set_reply(QStringLiteral("/api/client/logout"), TestReply::json(200, R"({"success": true})"));
}

void TestExit::cleanup()
{
    program.reset();
}

// The returned window still belongs to console.login_window, so it is valid only while the console
// lives. It is null when Exit opened nothing, which check_fresh_sign_in reports. A missing
// exposure only warns, because QVERIFY cannot be used in a function that returns a value.
LoginWindow *TestExit::click_exit(MainWindow &console)
{
    if (!console.isVisible())
        console.show();
    if (!QTest::qWaitForWindowExposed(&console))
        qWarning("console not exposed");
    QTest::mouseClick(console.logout_button, Qt::LeftButton);
    return console.login_window.get();
}

void TestExit::check_fresh_sign_in(MainWindow &console, const QString &language)
{
    // QPointer becomes null if the window is deleted, so the check after the deferred deletes
    // fails cleanly instead of reading freed memory.
    QPointer<LoginWindow> login = console.login_window.get();
    QVERIFY2(login, "Exit opened no sign-in window");
    QVERIFY(login->isVisible());
    QVERIFY(!console.isVisible());
    QCOMPARE(visible_windows(), QList<QWidget *> { login.data() });

    QCOMPARE(login->language_label, language);
    // The leading :: is needed: inside this class a plain tr would find QObject::tr.
    QCOMPARE(login->login_button->text(), ::tr(language, QStringLiteral("login_button")));
    QCOMPARE(login->email_input->text(), QString());
    QCOMPARE(login->password_input->text(), QString());
    QVERIFY(!login->remember_check->isChecked());
    QVERIFY(!login->main_window);

    // Neither window is given up: the console stays, and its login_window keeps the new one.
    QPointer<MainWindow> kept_console = &console;
    run_deferred_deletes();
    QVERIFY(kept_console);
    QVERIFY(login);
    QCOMPARE(console.login_window.get(), login.data());
    // A window that deleted itself on close would leave its owner with a dangling pointer, so
    // neither may carry this attribute.
    QVERIFY(!console.testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!login->testAttribute(Qt::WA_DeleteOnClose));

    QCOMPARE(server().request_count(), 0);
}

// An empty chosen means the language stays as opened. The row "Tiếng Việt" then "English" must
// give an English sign-in window, while "Tiếng Việt" with nothing chosen must give a Vietnamese
// one. An empty grab saves no picture.
void TestExit::exit_keeps_language_and_forgets_session_data()
{
    QTest::addColumn<QString>("opened_in");
    QTest::addColumn<QString>("chosen"); // through the chip before Exit; empty for none
    QTest::addColumn<QString>("grab");

    QTest::newRow("chosen Spanish") << u("English") << u("Español") << u("exit_signin_spanish");
    QTest::newRow("chosen Traditional Chinese") << u("English") << u("繁體中文") << QString();
    QTest::newRow("chosen back to English") << u("Tiếng Việt") << u("English") << QString();
    QTest::newRow("opened in Vietnamese, unchanged")
        << u("Tiếng Việt") << QString() << u("exit_signin_vietnamese");
}

void TestExit::exit_keeps_language_and_forgets_session()
{
    QFETCH(QString, opened_in);
    QFETCH(QString, chosen);
    QFETCH(QString, grab);

    QVERIFY(save_remembered_session(QStringLiteral("ana@example.com"), QStringLiteral("tok-1")));
    auto console = std::make_unique<MainWindow>(QStringLiteral("ana@example.com"), opened_in);
    console->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.get()));
    if (!chosen.isEmpty()) {
        choose_language(console->language_select, chosen);
        // A check that fails inside a helper returns only from that helper, so the test has to
        // stop itself.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(console->language_label, chosen);
    }
    const QString language = chosen.isEmpty() ? opened_in : chosen;

    LoginWindow *login = click_exit(*console);
    check_fresh_sign_in(*console, language);
    QVERIFY(!QFileInfo::exists(SESSION_PATH()));

    // The next start asks for sign-in, with nothing filled in.
    const std::unique_ptr<QWidget> next = startup_decision();
    // The cast gives null for any other kind of window, such as a resumed console.
    auto *next_login = qobject_cast<LoginWindow *>(next.get());
    QVERIFY2(next_login, "the next start resumed a session that Exit forgot");
    QCOMPARE(next_login->email_input->text(), QString());
    QCOMPARE(server().request_count(), 0);

    if (!grab.isEmpty()) {
        QVERIFY(QTest::qWaitForWindowExposed(login));
        QVERIFY(save_grab(*login, QStringLiteral("exit"), grab));
    }
}

// The whole round: a remembered sign-in through the form, then Exit from the console it opened.
void TestExit::exit_after_remembered_sign_in()
{
    server().set_reply(LOGIN_CALL,
        TestReply::json(200, R"({"success": true, "token": "tok-9", "user": {"email": "ana@example.com"}})"));

    LoginWindow first(QString(), QStringLiteral("English"));
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    QTest::keyClicks(first.email_input, QStringLiteral("ana@example.com"));
    QTest::keyClicks(first.password_input, QStringLiteral("secret"));
    // Aimed near the left edge, since mouseClick would otherwise hit the centre of the widget.
    QTest::mouseClick(first.remember_check, Qt::LeftButton, {}, QPoint(8, 12));
    QVERIFY(first.remember_check->isChecked());
    QTest::mouseClick(first.login_button, Qt::LeftButton);
    // Sign-in finishes on a thread, so both waits keep the event loop running; the session and the
    // request count are read only once the thread is gone.
    QTRY_VERIFY(first.main_window && first.main_window->isVisible());
    QTRY_VERIFY(!first.login_thread);
    QCOMPARE(load_remembered_session().token, QStringLiteral("tok-9"));
    QCOMPARE(server().request_count(), 1);
    // Drops the one sign-in request, so that the zero expected after Exit measures Exit alone.
    server().clear_requests();

    MainWindow &console = *first.main_window;
    LoginWindow *second = click_exit(console);
    // Exit builds another window instead of showing the first again. The first still holds the
    // console, which in turn holds the second, so it must outlive both.
    QVERIFY(second != &first);
    check_fresh_sign_in(console, QStringLiteral("English"));
    QVERIFY(!first.isVisible());
    QVERIFY(!QFileInfo::exists(SESSION_PATH()));
    QCOMPARE(load_remembered_session().token, QString());
}

void TestExit::exit_without_session_file()
{
    QVERIFY(!QFileInfo::exists(SESSION_PATH()));
    MainWindow console(QStringLiteral("ana@example.com"), QStringLiteral("English"));
    click_exit(console);
    check_fresh_sign_in(console, QStringLiteral("English"));
    QVERIFY(!QFileInfo::exists(SESSION_PATH()));
    // Forgetting a session that was never saved must not create the runtime folder as a side
    // effect.
    QVERIFY(!QFileInfo::exists(program->file_path(QStringLiteral("runtime"))));
}

// A session path that cannot be removed: Exit goes on to sign-in rather than trap the user.
void TestExit::exit_when_session_cannot_be_deleted()
{
    // Puts a folder with content where the session file belongs, so removing it as a file fails;
    // the next line proves that before Exit depends on it.
    QVERIFY(QDir(program->path()).mkpath(QStringLiteral("runtime/client_session.json/inside")));
    QVERIFY(!clear_remembered_session());

    MainWindow console(QStringLiteral("ana@example.com"), QStringLiteral("Español"));
    click_exit(console);
    check_fresh_sign_in(console, u("Español"));
    // The failure must not leave a modal dialog in front of the sign-in window.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(QFileInfo(SESSION_PATH()).isDir());
}

QTEST_MAIN(TestExit)
#include "tst_exit.moc"
