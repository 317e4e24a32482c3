#include "account/account_client.h"
#include "account/session_store.h"
#include "console/main_window.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/startup.h"
#include "shell/style.h"
#include "signin/login_window.h"
#include "signin/login_worker.h"
#include "support/raw_tls_server.h"
#include "support/rerun_test_program.h"
#include "support/sign_in_driver.h"
#include "support/test_installation.h"
#include "support/test_user_home.h"
#include "support/widget_probes.h"
#include "widgets/app_message_dialog.h"
#include "widgets/language_selector.h"
#include "widgets/login_loading_dialog.h"
#include "widgets/remember_check_box.h"

#include <cstdio>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

const QString LOGIN_PATH = QStringLiteral("/api/client/login");
const QString GRAB_AREA = QStringLiteral("login_flow");
// Set by the parent test in the child's environment and read at the top of main, where the value
// close_during_attempt selects the scenario.
const char CHILD_SCENARIO_VARIABLE[] = "CORVETH_LOGIN_FLOW_SCENARIO";
// These two markers are the child's report on stdout. The first shows that the window was closed
// while a call was in flight, the second that run_application came back instead of hanging or
// crashing.
const QByteArray CHILD_ATTEMPT_RUNNING = "attempt running";
const QByteArray CHILD_LOOP_RETURNED = "event loop returned";

// Reads the literal as UTF-8, so the rows with Chinese text reach the tests intact.
QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// Gives an empty string when the label is missing, so a comparison with an address fails with a
// readable message instead of dereferencing null.
QString footer_account(const MainWindow &console)
{
    auto *label = console.findChild<QLabel *>(QStringLiteral("footerAccount"));
    return label ? label->text() : QString();
}

// The close-during-attempt scenario, run as a program of its own: the real start-up and event loop,
// a sign-in that the server never answers, and the window closed while it waits.
int run_close_during_attempt(int argc, char **argv)
{
    TestUserHome home;
    TestInstallation program;
    if (!home.isValid() || !program.start())
        return 3;
    TestHttpsServer &server = program.server();
    server.set_reply(LOGIN_PATH, TestReply::json(200, R"({"success": true})").never_answered());
    // Far longer than the parent waits: only the abort on shutdown can end this call in time.
    test_seam::set_wait_timeout_ms(120000);

    int missing_window = 0;
    const int code = run_application(argc, argv, [&](QWidget *first) {
        auto *window = qobject_cast<LoginWindow *>(first);
        if (!window) {
            missing_window = 4;
            std::fprintf(stderr, "start-up opened no sign-in window\n");
            QTimer::singleShot(0, qApp, [] { QApplication::exit(4); });
            return;
        }
        QTest::keyClicks(window->email_input, QStringLiteral("ana@example.com"));
        QTest::keyClicks(window->password_input, QStringLiteral("secret"));
        QTest::mouseClick(window->login_button, Qt::LeftButton);
        auto *poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [window, poll, &server] {
            if (server.request_count() < 1 || !window->login_thread || !window->login_thread->isRunning())
                return;
            poll->stop();
            std::printf("%s\n", CHILD_ATTEMPT_RUNNING.constData());
            std::fflush(stdout);
            window->close();
        });
        poll->start(10);
    });
    std::printf("%s\n", CHILD_LOOP_RETURNED.constData());
    std::fflush(stdout);
    return missing_window ? missing_window : code;
}

} // namespace

class TestLoginFlow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void accepted_hands_over_to_console_data();
    void accepted_hands_over_to_console();
    void session_store_failure_still_hands_over_data();
    void session_store_failure_still_hands_over();
    void refused_shows_login_failed_data();
    void refused_shows_login_failed();
    void failed_exchange_shows_connection_card_data();
    void failed_exchange_shows_connection_card();
    void empty_input_sends_nothing_data();
    void empty_input_sends_nothing();
    void second_click_while_busy_is_ignored();
    void dismissed_progress_card_keeps_window_busy();
    void chosen_language_reaches_cards_button_and_console();
    void older_thread_end_keeps_newer_attempt();
    void closing_during_slow_attempt_exits_cleanly();

private:
    TestHttpsServer &server() const { return program->server(); }

    std::unique_ptr<TestUserHome> home;
    std::unique_ptr<TestInstallation> program;
};

void TestLoginFlow::initTestCase()
{
    // Fonts are looked up once per process; do it before the home folder moves, so that the
    // grabs show the fonts of a normal session.
    QVERIFY(!QFontDatabase().families().isEmpty());
    home = std::make_unique<TestUserHome>();
    QVERIFY(home->isValid());
    load_style(*qApp);
}

void TestLoginFlow::init()
{
    program = std::make_unique<TestInstallation>(QStringLiteral(CORVETH_SOURCE_DIR "/assets"));
    QVERIFY(program->start());
}

void TestLoginFlow::cleanup()
{
    program.reset();
    QVERIFY2(!QApplication::overrideCursor(), "the wait cursor was left pushed");
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void TestLoginFlow::accepted_hands_over_to_console_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("saved_token"); // empty: the remembered session is cleared

    QTest::newRow("box checked, token saved")
        << QByteArray(R"({"success": true, "token": "tok-1", "user": {"email": "other@example.com"}})")
        << true << str("tok-1");
    QTest::newRow("box unchecked, session forgotten")
        << QByteArray(R"({"success": true, "token": "tok-1"})") << false << QString();
    QTest::newRow("box checked, no token, session forgotten")
        << QByteArray(R"({"success": true, "user": {"email": "ana@example.com"}})") << true << QString();
    QTest::newRow("box checked, empty token, session forgotten")
        << QByteArray(R"({"success": true, "token": ""})") << true << QString();
    QTest::newRow("success as the text false counts as accepted")
        << QByteArray(R"({"success": "false", "token": "tok-2"})") << true << str("tok-2");
    QTest::newRow("whole-number token") << QByteArray(R"({"success": 1, "token": 42})") << true << str("42");
}

void TestLoginFlow::accepted_hands_over_to_console()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, remember);
    QFETCH(QString, saved_token);

    // An earlier session, so that forgetting it is visible.
    QVERIFY(save_remembered_session(QStringLiteral("old@example.com"), QStringLiteral("old-token")));
    server().set_reply(LOGIN_PATH, TestReply::json(200, reply));

    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));
    sign_in(window, QStringLiteral("  ana@example.com "), QStringLiteral("  pass word  "), remember);

    QTRY_VERIFY(window.main_window);
    QTRY_VERIFY(!window.login_thread);
    QVERIFY(!window.login_worker);
    QVERIFY(catcher.cards.isEmpty());

    QCOMPARE(server().request_count(), 1);
    QCOMPARE(server().requests().first().body, QByteArray("email=ana%40example.com&password=pass+word"));

    MainWindow &console = *window.main_window;
    QVERIFY(console.isVisible());
    QVERIFY(!window.isVisible());
    QCOMPARE(console.account, QStringLiteral("ana@example.com"));
    QCOMPARE(footer_account(console), QStringLiteral("ana@example.com"));
    QCOMPARE(console.language_label, QStringLiteral("English"));

    QVERIFY(!window.login_busy);
    QVERIFY(!window.loading_dialog);
    QVERIFY(!window.login_cursor_active);
    QVERIFY(controls_enabled(window, true));
    QCOMPARE(window.login_button->text(), QStringLiteral("Login"));

    const RememberedSession session = load_remembered_session();
    if (saved_token.isEmpty()) {
        QVERIFY(!QFile::exists(SESSION_PATH()));
        QCOMPARE(session.email, QString());
    } else {
        QCOMPARE(session.email, QStringLiteral("ana@example.com"));
        QCOMPARE(session.token, saved_token);
        QFile file(SESSION_PATH());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("\"" + saved_token.toUtf8() + "\""), "token stored in the clear");
    }
}

void TestLoginFlow::session_store_failure_still_hands_over_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("save fails: a file named runtime is in the way") << true;
    QTest::newRow("clear fails: the session path is a folder with content") << false;
}

void TestLoginFlow::session_store_failure_still_hands_over()
{
    QFETCH(bool, remember);
    const QDir folder(program->path());
    if (remember) {
        QFile blocker(folder.filePath(QStringLiteral("runtime")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QVERIFY(!save_remembered_session(QStringLiteral("ana@example.com"), QStringLiteral("probe")));
    } else {
        QVERIFY(folder.mkpath(QStringLiteral("runtime/client_session.json/inside")));
        QVERIFY(!clear_remembered_session());
    }
    server().set_reply(LOGIN_PATH, TestReply::json(200, R"({"success": true, "token": "tok-1"})"));

    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));
    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), remember);

    QTRY_VERIFY(window.main_window);
    QVERIFY(window.main_window->isVisible());
    QVERIFY(!window.isVisible());
    QVERIFY(!window.login_busy);
    QVERIFY(catcher.cards.isEmpty());
    QCOMPARE(load_remembered_session().token, QString());
}

void TestLoginFlow::refused_shows_login_failed_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");

    QTest::newRow("message from the back end")
        << 200 << QByteArray(R"({"success": false, "message": "Wrong password"})") << str("Wrong password");
    QTest::newRow("error status with a JSON refusal")
        << 401 << QByteArray(R"({"success": false, "message": "账号或密码错误"})") << str("账号或密码错误");
    QTest::newRow("empty message") << 200 << QByteArray(R"({"success": false, "message": ""})")
                                   << str("Account verification failed.");
    QTest::newRow("no message") << 200 << QByteArray(R"({"success": false})")
                                << str("Account verification failed.");
    QTest::newRow("success missing") << 200 << QByteArray(R"({"token": "tok-1"})")
                                     << str("Account verification failed.");
    QTest::newRow("success zero") << 200 << QByteArray(R"({"success": 0, "message": "Locked"})")
                                  << str("Locked");
}

void TestLoginFlow::refused_shows_login_failed()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);

    QVERIFY(save_remembered_session(QStringLiteral("old@example.com"), QStringLiteral("old-token")));
    server().set_reply(LOGIN_PATH, TestReply::json(status, reply));

    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));
    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), true);

    QTRY_COMPARE(catcher.cards.size(), 1);
    QCOMPARE(catcher.cards.first().title, QStringLiteral("Login Failed"));
    QCOMPARE(catcher.cards.first().text, text);
    QTRY_VERIFY(!window.login_thread);

    QVERIFY(!window.main_window);
    QVERIFY(window.isVisible());
    QVERIFY(!window.login_busy);
    QVERIFY(controls_enabled(window, true));
    QCOMPARE(window.email_input->text(), QStringLiteral("ana@example.com"));
    QCOMPARE(window.password_input->text(), QStringLiteral("secret"));
    // A refusal leaves the remembered session alone.
    QCOMPARE(load_remembered_session().token, QStringLiteral("old-token"));
}

void TestLoginFlow::failed_exchange_shows_connection_card_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("pattern");

    const QString hint
        = QRegularExpression::escape(QStringLiteral("\n\nPlease start the brivane local site first."));
    QTest::newRow("connection refused") << str("refused")
                                        << QStringLiteral("^")
            + QRegularExpression::escape(
                QStringLiteral("无法连接 brivane 本地站点：Failed to connect to 127.0.0.1 port "))
            + QStringLiteral("(\\d+) after \\d+ ms: ")
            + QRegularExpression::escape(QStringLiteral("Couldn't connect to server")) + hint
            + QStringLiteral("$");
    QTest::newRow("HTML error page") << str("html")
                                     << QStringLiteral("^")
            + QRegularExpression::escape(QStringLiteral("brivane 返回的数据不是有效 JSON。")) + hint
            + QStringLiteral("$");
    // Its wording is the client's; the card is that of a failed exchange.
    QTest::newRow("welcome followed by an endless body")
        << str("endless") << QStringLiteral("(?s)^.+") + hint + QStringLiteral("$");
}

void TestLoginFlow::failed_exchange_shows_connection_card()
{
    QFETCH(QString, fault);
    QFETCH(QString, pattern);

    quint16 port = 0;
    if (fault == QStringLiteral("refused")) {
        port = unused_tcp_port();
        test_seam::set_base_url(QStringLiteral("https://127.0.0.1:%1").arg(port));
    } else if (fault == QStringLiteral("endless")) {
        server().set_reply(
            LOGIN_PATH, TestReply::json(200, R"({"success": true, "token": "tok-1"})").endless());
    } else {
        server().set_reply(
            LOGIN_PATH, TestReply::with(500, "text/html", "<html><body>Server error</body></html>"));
    }

    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));
    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), false);

    QTRY_COMPARE(catcher.cards.size(), 1);
    QCOMPARE(catcher.cards.first().title, QStringLiteral("Connection Failed"));
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(catcher.cards.first().text);
    QVERIFY2(match.hasMatch(), qPrintable(catcher.cards.first().text));
    if (port)
        QCOMPARE(match.captured(1), QString::number(port));

    QTRY_VERIFY(!window.login_thread);
    QVERIFY(!window.main_window);
    QVERIFY(!window.login_busy);
    QVERIFY(controls_enabled(window, true));
    QCOMPARE(window.password_input->text(), QStringLiteral("secret"));
    if (fault == QStringLiteral("endless")) {
        // The client stopped reading at its cap and hung up, which ended the stream.
        QTRY_COMPARE(server().open_streams(), 0);
        QVERIFY2(server().streamed_bytes() < STOPPED_STREAM_BOUND,
            qPrintable(QString::number(server().streamed_bytes())));
    }
}

void TestLoginFlow::empty_input_sends_nothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("e-mail of spaces only") << str("   ") << str("secret");
    QTest::newRow("password of spaces only") << str("ana@example.com") << str("  \t ");
    QTest::newRow("both empty") << QString() << QString();
}

void TestLoginFlow::empty_input_sends_nothing()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    server().set_reply(LOGIN_PATH, TestReply::json(200, R"({"success": true})"));

    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The card blocks inside the click until the catcher dismisses it.
    window.email_input->setText(email);
    window.password_input->setText(password);
    QTest::mouseClick(window.login_button, Qt::LeftButton);

    QCOMPARE(catcher.cards.size(), 1);
    QCOMPARE(catcher.cards.first().title, QStringLiteral("Login Failed"));
    QCOMPARE(catcher.cards.first().text, QStringLiteral("Please enter email and password."));
    QVERIFY(!window.login_busy);
    QVERIFY(!window.login_thread);
    QVERIFY(!window.loading_dialog);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(window.email_input->text(), email);
    QCOMPARE(window.password_input->text(), password);
    QCOMPARE(server().request_count(), 0);
}

void TestLoginFlow::second_click_while_busy_is_ignored()
{
    server().set_reply(LOGIN_PATH, TestReply::json(200, R"({"success": true, "token": "tok-1"})").held());

    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));
    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), true);
    QTRY_COMPARE(server().request_count(), 1);

    QVERIFY(window.login_busy);
    QVERIFY(controls_enabled(window, false));
    QCOMPARE(window.login_button->text(), QStringLiteral("Signing in..."));
    QVERIFY(window.loading_dialog && window.loading_dialog->isVisible());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    const QPointer<QThread> first_thread = window.login_thread;
    const QPointer<LoginWorker> first_worker = window.login_worker;
    QVERIFY(first_thread && first_worker);
    QVERIFY(first_thread->parent() == &window);
    QVERIFY(!first_worker->parent());
    const QPointer<LoginLoadingDialog> first_card = window.loading_dialog;

    // Once through the disabled button, once straight into the slot, which guards itself.
    QTest::mouseClick(window.login_button, Qt::LeftButton);
    window._login();
    QCOMPARE(window.login_thread.data(), first_thread.data());
    QCOMPARE(window.loading_dialog.data(), first_card.data());

    // The busy look with its progress card, as the user sees it.
    QImage shot = window.grab().toImage();
    {
        QPainter painter(&shot);
        painter.drawPixmap(window.loading_dialog->geometry().topLeft() - window.geometry().topLeft(),
            window.loading_dialog->grab());
    }
    QVERIFY(save_grab(shot, GRAB_AREA, QStringLiteral("login_busy")));

    server().release_held();
    QTRY_VERIFY(window.main_window);
    QTRY_VERIFY(!first_thread);
    QVERIFY(!first_worker);
    QVERIFY(!first_card);
    QVERIFY(!window.login_thread);
    QCOMPARE(server().request_count(), 1);
    QVERIFY(catcher.cards.isEmpty());
}

void TestLoginFlow::dismissed_progress_card_keeps_window_busy()
{
    server().set_reply(LOGIN_PATH, TestReply::json(200, R"({"success": false, "message": "No"})").held());

    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));
    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), false);
    QTRY_COMPARE(server().request_count(), 1);
    QVERIFY(window.loading_dialog);

    QTest::keyClick(window.loading_dialog.data(), Qt::Key_Escape);
    QTRY_VERIFY(!window.loading_dialog);

    QVERIFY(window.login_busy);
    QVERIFY(controls_enabled(window, false));
    QCOMPARE(window.login_button->text(), QStringLiteral("Signing in..."));
    QVERIFY(window.login_cursor_active);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    server().release_held();
    QTRY_COMPARE(catcher.cards.size(), 1);
    QCOMPARE(catcher.cards.first().text, QStringLiteral("No"));
    QVERIFY(!window.login_busy);
    QVERIFY(controls_enabled(window, true));
    QVERIFY(!window.login_cursor_active);
    // Pushed once, popped once: nothing of the wait cursor is left.
    QVERIFY(!QApplication::overrideCursor());
    QTRY_VERIFY(!window.login_thread);
}

void TestLoginFlow::chosen_language_reaches_cards_button_and_console()
{
    const QString spanish = QStringLiteral("Español");
    server().set_reply(LOGIN_PATH, TestReply::json(200, R"({"success": false})").held());

    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    choose_language(window.language_select, spanish);
    QCOMPARE(window.language_label, spanish);

    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), false);
    QTRY_COMPARE(server().request_count(), 1);
    QCOMPARE(window.login_button->text(), ::tr(spanish, QStringLiteral("login_loading")));
    QVERIFY(window.loading_dialog);
    auto *card_title = window.loading_dialog->findChild<QLabel *>(QStringLiteral("loginLoadingTitle"));
    QVERIFY(card_title);
    QCOMPARE(card_title->text(), ::tr(spanish, QStringLiteral("login_loading")));

    server().release_held();
    QTRY_COMPARE(catcher.cards.size(), 1);
    QCOMPARE(catcher.cards.at(0).title, ::tr(spanish, QStringLiteral("login_failed")));
    QCOMPARE(catcher.cards.at(0).text, ::tr(spanish, QStringLiteral("auth_failed")));
    QCOMPARE(window.login_button->text(), ::tr(spanish, QStringLiteral("login_button")));

    // Empty input, then a refused port, then a sign-in that goes through, all in Spanish.
    window.email_input->setText(QStringLiteral("  "));
    QTest::mouseClick(window.login_button, Qt::LeftButton);
    QCOMPARE(catcher.cards.size(), 2);
    QCOMPARE(catcher.cards.at(1).text, ::tr(spanish, QStringLiteral("missing_credentials")));

    test_seam::set_base_url(QStringLiteral("https://127.0.0.1:%1").arg(unused_tcp_port()));
    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), false);
    QTRY_COMPARE(catcher.cards.size(), 3);
    QCOMPARE(catcher.cards.at(2).title, ::tr(spanish, QStringLiteral("connection_failed")));
    QVERIFY(catcher.cards.at(2).text.endsWith(
        QStringLiteral("\n\n") + ::tr(spanish, QStringLiteral("start_brivane"))));

    test_seam::set_base_url(server().base_url());
    server().set_reply(LOGIN_PATH, TestReply::json(200, R"({"success": true, "token": "tok-1"})"));
    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), false);
    QTRY_VERIFY(window.main_window);
    QCOMPARE(window.main_window->language_label, spanish);
    QVERIFY(window.main_window->isVisible());
}

void TestLoginFlow::older_thread_end_keeps_newer_attempt()
{
    server().set_reply(LOGIN_PATH, TestReply::json(200, R"({"success": false})"));
    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));

    // A whole first attempt: its own thread's end forgets its references.
    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), false);
    QTRY_COMPARE(catcher.cards.size(), 1);
    QTRY_VERIFY(!window.login_thread);
    QVERIFY(!window.login_worker);

    // A second attempt runs; then the end of another, older thread is reported.
    server().set_reply(LOGIN_PATH, TestReply::json(200, R"({"success": false})").held());
    sign_in(window, QStringLiteral("ana@example.com"), QStringLiteral("secret"), false);
    QTRY_COMPARE(server().request_count(), 2);
    const QPointer<QThread> newer_thread = window.login_thread;
    const QPointer<LoginWorker> newer_worker = window.login_worker;
    QVERIFY(newer_thread && newer_worker);

    QThread older_thread;
    window._clear_login_thread(&older_thread);
    QCOMPARE(window.login_thread.data(), newer_thread.data());
    QCOMPARE(window.login_worker.data(), newer_worker.data());

    server().release_held();
    QTRY_COMPARE(catcher.cards.size(), 2);
    QTRY_VERIFY(!window.login_thread);
    QVERIFY(!window.login_worker);
    QTRY_VERIFY(!newer_thread);
}

void TestLoginFlow::closing_during_slow_attempt_exits_cleanly()
{
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(CHILD_SCENARIO_VARIABLE), QStringLiteral("close_during_attempt"));
    extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The child's call would wait two minutes on its own; it must end long before that.
    const TestProgramRun child = rerun_test_program(extra, 30000);
    QVERIFY2(child.finished, child.err.constData());
    QVERIFY2(child.exit_code == 0,
        qPrintable(
            QStringLiteral("exit code %1: %2").arg(child.exit_code).arg(QString::fromUtf8(child.err))));
    QVERIFY2(child.out.contains(CHILD_ATTEMPT_RUNNING), child.out.constData());
    QVERIFY2(child.out.contains(CHILD_LOOP_RETURNED), child.out.constData());
    QVERIFY2(!child.err.contains("QThread"), child.err.constData());
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariable(CHILD_SCENARIO_VARIABLE) == QStringLiteral("close_during_attempt"))
        return run_close_during_attempt(argc, argv);

    QApplication app(argc, argv);
    TestLoginFlow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login_flow.moc"
