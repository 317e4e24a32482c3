#include "account/account_client.h"
#include "account/session_store.h"
#include "console/main_window.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/startup.h"
#include "signin/login_window.h"
#include "support/raw_tls_server.h"
#include "support/test_files.h"
#include "support/test_installation.h"
#include "support/test_user_home.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

const QString SESSION_CALL = QStringLiteral("/api/client/session");
const QString REMEMBERED_EMAIL = QStringLiteral("ana@example.com");
// Spaces, "/" and "+" show that the token goes out form-encoded.
const QString REMEMBERED_TOKEN = QStringLiteral("old tok/en+1");
const QByteArray REMEMBERED_TOKEN_FORM = "token=old+tok%2Fen%2B1";
// A reply body far beyond any real one, and a session file as far beyond.
constexpr qint64 HUGE_BODY_BYTES = 1100LL * 1000 * 1000;
constexpr qint64 HUGE_FILE_BYTES = 1024LL * 1024 * 1024;

// What is on disk before start-up runs.
enum class Seed {
    NoFile,
    EmailOnly, // a session file with an e-mail and no token
    EmailAndToken,
    TokenOnly, // a token and an empty e-mail
};

// How the back end answers the session call.
enum class Backend {
    Answers, // the reply of the row
    RefusedPort, // nothing listens on the port
    NeverAnswers, // takes the request, answers nothing within the client's time-out
    EndlessBody, // the reply of the row, then white space without end, as fast as the client reads
    HugeBody, // the reply of the row padded with white space to HUGE_BODY_BYTES, announced as such
};

// What the session file holds afterwards.
enum class After {
    Unchanged, // byte for byte, also when there was none
    Saved, // written again with the expected e-mail and token
};

// The fallback text matches no expected account. An empty string would let the row with an empty
// account pass without a label.
QString footer_account(const MainWindow &console)
{
    const auto *label = console.findChild<QLabel *>(QStringLiteral("footerAccount"));
    return label ? label->text() : QStringLiteral("<no footer label>");
}

} // namespace

// Lets QFETCH and addColumn carry the enums in a QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Seed)
Q_DECLARE_METATYPE(Backend)
Q_DECLARE_METATYPE(After)

class TestStartup final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decision_data();
    void decision();
    void huge_session_file_opens_sign_in();

private:
    void seed(Seed seed);
    TestHttpsServer &server() const { return program->server(); }

    std::unique_ptr<TestUserHome> home;
    std::unique_ptr<TestInstallation> program;
};

void TestStartup::initTestCase()
{
    home = std::make_unique<TestUserHome>();
    QVERIFY(home->isValid());
}

void TestStartup::init()
{
    program = std::make_unique<TestInstallation>();
    QVERIFY(program->start());
}

void TestStartup::cleanup()
{
    program.reset();
}

void TestStartup::seed(Seed seed)
{
    switch (seed) {
    case Seed::NoFile:
        break;
    case Seed::EmailOnly: {
        QVERIFY(QDir(program->path()).mkpath(QStringLiteral("runtime")));
        QFile file(SESSION_PATH());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\r\n  \"email\": \"ana@example.com\"\r\n}");
        break;
    }
    case Seed::EmailAndToken:
        QVERIFY(save_remembered_session(REMEMBERED_EMAIL, REMEMBERED_TOKEN));
        break;
    case Seed::TokenOnly:
        QVERIFY(save_remembered_session(QString(), REMEMBERED_TOKEN));
        break;
    }
}

void TestStartup::decision_data()
{
    QTest::addColumn<Seed>("seed");
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("console"); // else the sign-in window
    QTest::addColumn<QString>("email"); // the e-mail field, or the console's account
    QTest::addColumn<After>("after");
    QTest::addColumn<QString>("saved_email");
    QTest::addColumn<QString>("saved_token");

    const auto refused = [](const char *name, int status, const QByteArray &reply) {
        QTest::newRow(name) << Seed::EmailAndToken << Backend::Answers << status << reply << false
                            << REMEMBERED_EMAIL << After::Unchanged << QString() << QString();
    };
    const auto resumed
        = [](const char *name, const QByteArray &reply, const QString &email, const QString &token) {
              QTest::newRow(name) << Seed::EmailAndToken << Backend::Answers << 200 << reply << true << email
                                  << After::Saved << email << token;
          };

    QTest::newRow("no session file, nothing sent")
        << Seed::NoFile << Backend::Answers << 200 << QByteArray(R"({"success": true})") << false << QString()
        << After::Unchanged << QString() << QString();
    QTest::newRow("e-mail without token, nothing sent")
        << Seed::EmailOnly << Backend::Answers << 200 << QByteArray(R"({"success": true})") << false
        << REMEMBERED_EMAIL << After::Unchanged << QString() << QString();
    QTest::newRow("connection refused")
        << Seed::EmailAndToken << Backend::RefusedPort << 0 << QByteArray() << false << REMEMBERED_EMAIL
        << After::Unchanged << QString() << QString();
    QTest::newRow("no answer within the time-out")
        << Seed::EmailAndToken << Backend::NeverAnswers << 200 << QByteArray(R"({"success": true})") << false
        << REMEMBERED_EMAIL << After::Unchanged << QString() << QString();

    refused("reply is not JSON", 200, "<html>maintenance</html>");
    refused("success false", 200, R"({"success": false, "token": "new-token"})");
    refused("success null", 200, R"({"success": null, "token": "new-token"})");
    refused("success 0", 200, R"({"success": 0, "token": "new-token"})");
    refused("success empty text", 200, R"({"success": "", "token": "new-token"})");
    refused("success missing", 200, R"({"token": "new-token", "user": {"email": "bob@example.com"}})");
    refused("refusal with an error status", 401, R"({"success": false, "message": "Session expired."})");

    resumed("success as the text false is accepted", R"({"success": "false"})", REMEMBERED_EMAIL,
        REMEMBERED_TOKEN);
    resumed("success 1 is accepted", R"({"success": 1})", REMEMBERED_EMAIL, REMEMBERED_TOKEN);
    resumed("new token saved",
        R"({"success": true, "token": "new-token", "user": {"email": "ana@example.com"}})", REMEMBERED_EMAIL,
        QStringLiteral("new-token"));
    resumed("account e-mail from the reply", R"({"success": true, "user": {"email": "bob@example.com"}})",
        QStringLiteral("bob@example.com"), REMEMBERED_TOKEN);
    resumed("no token in the reply, remembered one saved again", R"({"success": true})", REMEMBERED_EMAIL,
        REMEMBERED_TOKEN);
    resumed(
        "empty token in the reply", R"({"success": true, "token": ""})", REMEMBERED_EMAIL, REMEMBERED_TOKEN);
    resumed("user missing", R"({"success": true, "token": "new-token"})", REMEMBERED_EMAIL,
        QStringLiteral("new-token"));
    resumed("user null", R"({"success": true, "user": null})", REMEMBERED_EMAIL, REMEMBERED_TOKEN);
    resumed("user empty object", R"({"success": true, "user": {}})", REMEMBERED_EMAIL, REMEMBERED_TOKEN);
    resumed("user is a text", R"({"success": true, "user": "bob@example.com"})", REMEMBERED_EMAIL,
        REMEMBERED_TOKEN);
    resumed("account e-mail empty", R"({"success": true, "user": {"email": ""}})", REMEMBERED_EMAIL,
        REMEMBERED_TOKEN);

    QTest::newRow("no e-mail anywhere: console with an empty account, nothing saved")
        << Seed::TokenOnly << Backend::Answers << 200
        << QByteArray(R"({"success": true, "token": "new-token", "user": {}})") << true << QString()
        << After::Unchanged << QString() << QString();

    // A welcome in all but its size: the client gives up on it as on any failed exchange.
    QTest::newRow("welcome followed by an endless body")
        << Seed::EmailAndToken << Backend::EndlessBody << 200
        << QByteArray(R"({"success": true, "token": "new-token"})") << false << REMEMBERED_EMAIL
        << After::Unchanged << QString() << QString();
    QTest::newRow("welcome padded to 1.1 GB")
        << Seed::EmailAndToken << Backend::HugeBody << 200
        << QByteArray(R"({"success": true, "token": "new-token"})") << false << REMEMBERED_EMAIL
        << After::Unchanged << QString() << QString();
}

void TestStartup::decision()
{
    QFETCH(Seed, seed);
    QFETCH(Backend, backend);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(bool, console);
    QFETCH(QString, email);
    QFETCH(After, after);
    QFETCH(QString, saved_email);
    QFETCH(QString, saved_token);

    this->seed(seed);
    const bool had_file = QFile::exists(SESSION_PATH());
    const QByteArray before = file_bytes(SESSION_PATH());

    switch (backend) {
    case Backend::Answers:
        server().set_reply(SESSION_CALL, TestReply::json(status, reply));
        break;
    case Backend::RefusedPort:
        test_seam::set_base_url(QStringLiteral("https://127.0.0.1:%1").arg(unused_tcp_port()));
        break;
    case Backend::NeverAnswers:
        test_seam::set_wait_timeout_ms(1500);
        server().set_reply(SESSION_CALL, TestReply::json(200, reply).never_answered());
        break;
    case Backend::EndlessBody:
        server().set_reply(SESSION_CALL, TestReply::json(status, reply).endless());
        break;
    case Backend::HugeBody:
        server().set_reply(SESSION_CALL, TestReply::json(status, reply).padded_to(HUGE_BODY_BYTES));
        break;
    }

    const std::unique_ptr<QWidget> window = startup_decision();
    QVERIFY(window);
    // main shows the window; the decision itself shows nothing.
    QVERIFY(!window->isVisible());

    if (console) {
        auto *main_window = qobject_cast<MainWindow *>(window.get());
        QVERIFY2(main_window, "expected the console");
        QCOMPARE(main_window->account, email);
        QCOMPARE(footer_account(*main_window), email);
        QCOMPARE(main_window->language_label, system_language_label());
        QVERIFY(!main_window->login_window);
    } else {
        auto *login = qobject_cast<LoginWindow *>(window.get());
        QVERIFY2(login, "expected the sign-in window");
        QCOMPARE(login->email_input->text(), email);
        QCOMPARE(login->language_label, system_language_label());
        QVERIFY(!login->main_window);
    }

    const bool asked = seed == Seed::EmailAndToken || seed == Seed::TokenOnly;
    if (backend == Backend::RefusedPort || !asked) {
        QCOMPARE(server().request_count(), 0);
    } else {
        QCOMPARE(server().request_count(), 1);
        const RecordedRequest request = server().requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, SESSION_CALL.toUtf8());
        QCOMPARE(request.body, REMEMBERED_TOKEN_FORM);
    }
    if (backend == Backend::EndlessBody || backend == Backend::HugeBody) {
        // The client stopped reading at its cap and hung up, which ended the stream.
        QTRY_COMPARE(server().open_streams(), 0);
        QVERIFY2(server().streamed_bytes() < STOPPED_STREAM_BOUND,
            qPrintable(QString::number(server().streamed_bytes())));
    }

    QCOMPARE(QFile::exists(SESSION_PATH()), had_file || after == After::Saved);
    if (after == After::Unchanged) {
        QCOMPARE(file_bytes(SESSION_PATH()), before);
    } else {
        // Written also when nothing changed: each write protects the token under a fresh nonce.
        QVERIFY(file_bytes(SESSION_PATH()) != before);
        const RememberedSession session = load_remembered_session();
        QCOMPARE(session.email, saved_email);
        QCOMPARE(session.token, saved_token);
    }
}

// A session file that no save could have written, grown sparse so that it costs no disk: read as no
// session, never whole.
void TestStartup::huge_session_file_opens_sign_in()
{
    seed(Seed::EmailAndToken);
    QFile file(SESSION_PATH());
    QVERIFY(file.resize(HUGE_FILE_BYTES));

    const std::unique_ptr<QWidget> window = startup_decision();
    auto *login = qobject_cast<LoginWindow *>(window.get());
    QVERIFY2(login, "expected the sign-in window");
    QCOMPARE(login->email_input->text(), QString());
    QVERIFY(!login->main_window);
    QCOMPARE(server().request_count(), 0);
    QCOMPARE(QFileInfo(SESSION_PATH()).size(), HUGE_FILE_BYTES);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
