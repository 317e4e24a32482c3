// Faults of the disk and the network around a sign-in: a session file that cannot be written whole,
// a damaged or unreadable per-user key, and a back end that answers at random with anything from a
// welcome to a stall. Nothing may be lost, nothing may crash, and the window must come back idle.

#include "account/account_client.h"
#include "account/session_store.h"
#include "console/main_window.h"
#include "shell/config.h"
#include "shell/style.h"
#include "signin/login_window.h"
#include "signin/login_worker.h"
#include "support/rerun_test_program.h"
#include "support/run_unprivileged.h"
#include "support/sign_in_driver.h"
#include "support/test_files.h"
#include "support/test_installation.h"
#include "support/test_user_home.h"
#include "widgets/language_selector.h"
#include "widgets/login_loading_dialog.h"
#include "widgets/remember_check_box.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <sys/resource.h>

namespace {

const QString LOGIN_PATH = QStringLiteral("/api/client/login");
const char SCENARIO_VARIABLE[] = "CORVETH_FAULTS_SCENARIO";
const char PROGRAM_DIR_VARIABLE[] = "CORVETH_FAULTS_PROGRAM_DIR";
const char BASE_URL_VARIABLE[] = "CORVETH_FAULTS_BASE_URL";
const char CA_FILE_VARIABLE[] = "CORVETH_FAULTS_CA_FILE";
const char SIZE_LIMIT_VARIABLE[] = "CORVETH_FAULTS_SIZE_LIMIT";
const QString NOT_JSON = QStringLiteral("brivane 返回的数据不是有效 JSON。");
const QString TIMED_OUT = QStringLiteral("连接 brivane 本地站点超时。");
const QString START_SITE = QStringLiteral("\n\nPlease start the brivane local site first.");
// Short enough for 200 attempts, long enough for a TLS handshake on a loaded machine.
constexpr int WAIT_TIMEOUT_MS = 1000;
constexpr int ATTEMPTS = 200;
constexpr quint32 ATTEMPT_SEED = 20261221;
constexpr int CHILD_WAIT_MS = 60000;

// Worked out at each call, so it follows the home folder and the QStandardPaths mode in force. A
// child has to use the same ones as the parent, or the two would look at different keys.
QString key_path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/corveth/session-token.key");
}

bool window_idle(const LoginWindow &window)
{
    return controls_enabled(window, true) && !window.login_busy && !window.loading_dialog
        && !window.login_cursor_active && !QApplication::overrideCursor()
        && window.login_button->text() == QStringLiteral("Login");
}

// The child side of the file-size fault: the same sign-in, with every file write of this process
// limited to a few bytes. Prints what it saw; the parent checks the disk.
int run_size_limited_sign_in(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    test_seam::set_base_dir(qEnvironmentVariable(PROGRAM_DIR_VARIABLE));
    test_seam::set_base_url(qEnvironmentVariable(BASE_URL_VARIABLE));
    test_seam::set_extra_ca_pem(file_bytes(qEnvironmentVariable(CA_FILE_VARIABLE)));

    // Past the limit a write fails with EFBIG instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = qEnvironmentVariable(SIZE_LIMIT_VARIABLE).toULong();
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;

    QApplication app(argc, argv);
    load_style(app);
    const QString long_token(600, QLatin1Char('t'));
    const bool saved = save_remembered_session(QStringLiteral("direct@example.com"), long_token);
    std::printf("direct save: %s\n", saved ? "true" : "false");

    CardCatcher catcher;
    LoginWindow window(QString(), QStringLiteral("English"));
    window.show();
    QTest::keyClicks(window.email_input, QStringLiteral("new@example.com"));
    QTest::keyClicks(window.password_input, QStringLiteral("secret"));
    QTest::mouseClick(window.remember_check, Qt::LeftButton, {}, QPoint(8, 12));
    QTest::mouseClick(window.login_button, Qt::LeftButton);
    const bool handed_over = QTest::qWaitFor(
        [&] { return window.main_window && window.main_window->isVisible() && !window.login_thread; }, 20000);
    std::printf("remember checked: %s\n", window.remember_check->isChecked() ? "true" : "false");
    std::printf("console: %s\n", handed_over ? qPrintable(window.main_window->account) : "none");
    std::printf("cards: %d\n", static_cast<int>(catcher.cards.size()));
    std::fflush(stdout);
    return 0;
}

// Stall has to stay last: the random draw and the closing count both take it as the upper bound,
// so a kind added after it would never be drawn or counted.
enum class Answer { Welcome, Refusal, Garbage, Reset, Stall };

} // namespace

class TestFaults final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void size_limited_save_keeps_previous_file_data();
    void size_limited_save_keeps_previous_file();
    void damaged_key_reads_as_no_token_data();
    void damaged_key_reads_as_no_token();
    void unreadable_key_reads_as_no_token();
    void random_answers_leave_window_idle();

private:
    TestHttpsServer &server() const { return program->server(); }

    std::unique_ptr<TestUserHome> home;
    std::unique_ptr<TestInstallation> program;
};

void TestFaults::initTestCase()
{
    home = std::make_unique<TestUserHome>();
    QVERIFY(home->isValid());
    load_style(*qApp);
}

void TestFaults::init()
{
    program = std::make_unique<TestInstallation>();
    QVERIFY(program->start());
    test_seam::set_wait_timeout_ms(WAIT_TIMEOUT_MS);
    QVERIFY(home->reset_data_folder());
}

void TestFaults::cleanup()
{
    program.reset();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void TestFaults::size_limited_save_keeps_previous_file_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("no byte can be written") << 0;
    QTest::newRow("the write fails part-way") << 100;
}

void TestFaults::size_limited_save_keeps_previous_file()
{
    QFETCH(int, limit);
    QVERIFY(save_remembered_session(QStringLiteral("old@example.com"), QStringLiteral("old-token")));
    const QByteArray previous = file_bytes(SESSION_PATH());
    QVERIFY(previous.size() > limit);
    const QString ca_file = home->path() + QStringLiteral("/server-ca.pem");
    QVERIFY(write_file(ca_file, server().ca_pem()));
    // The new file would be far longer than the limit.
    server().set_reply(
        LOGIN_PATH, TestReply::json(200, R"({"success": true, "token": ")" + QByteArray(600, 'n') + R"("})"));

    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(PROGRAM_DIR_VARIABLE), program->path());
    extra.insert(QString::fromLatin1(BASE_URL_VARIABLE), server().base_url());
    extra.insert(QString::fromLatin1(CA_FILE_VARIABLE), ca_file);
    extra.insert(QString::fromLatin1(SIZE_LIMIT_VARIABLE), QString::number(limit));
    extra.insert(QString::fromLatin1(SCENARIO_VARIABLE), QStringLiteral("size_limit"));
    const TestProgramRun child = rerun_test_program(extra, CHILD_WAIT_MS);
    QVERIFY2(child.finished, child.err.constData());
    QVERIFY2(child.exit_code == 0, child.err.constData());

    QVERIFY2(child.out.contains("direct save: false\n"), child.out.constData());
    QVERIFY2(child.out.contains("remember checked: true\n"), child.out.constData());
    QVERIFY2(child.out.contains("console: new@example.com\n"), child.out.constData());
    QVERIFY2(child.out.contains("cards: 0\n"), child.out.constData());
    QCOMPARE(server().request_count(), 1);

    QCOMPARE(file_bytes(SESSION_PATH()), previous);
    const QStringList left = QDir(program->file_path(QStringLiteral("runtime")))
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList { QStringLiteral("client_session.json") });
    const RememberedSession session = load_remembered_session();
    QCOMPARE(session.email, QStringLiteral("old@example.com"));
    QCOMPARE(session.token, QStringLiteral("old-token"));
}

void TestFaults::damaged_key_reads_as_no_token_data()
{
    QTest::addColumn<QByteArray>("key"); // the key file's new content
    QTest::addColumn<bool>("remove");

    QTest::newRow("missing") << QByteArray() << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("truncated to half") << QByteArray(16, '\x11') << false;
    QTest::newRow("one byte short") << QByteArray(31, '\x11') << false;
    QTest::newRow("one byte too long") << QByteArray(33, '\x11') << false;
    QTest::newRow("another key") << QByteArray(32, '\x22') << false;
}

void TestFaults::damaged_key_reads_as_no_token()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, remove);

    QVERIFY(save_remembered_session(QStringLiteral("ana@example.com"), QStringLiteral("first-token")));
    QVERIFY(QFile::exists(key_path()));
    if (remove)
        QVERIFY(QFile::remove(key_path()));
    else
        QVERIFY(write_file(key_path(), key));

    const RememberedSession damaged = load_remembered_session();
    QCOMPARE(damaged.email, QStringLiteral("ana@example.com"));
    QCOMPARE(damaged.token, QString());

    // The next save makes a usable key again, with owner-only access.
    QVERIFY(save_remembered_session(QStringLiteral("ana@example.com"), QStringLiteral("second-token")));
    const RememberedSession next = load_remembered_session();
    QCOMPARE(next.email, QStringLiteral("ana@example.com"));
    QCOMPARE(next.token, QStringLiteral("second-token"));
    QCOMPARE(file_bytes(key_path()).size(), 32);
    QCOMPARE(QFile::permissions(key_path()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A key that its owner cannot read may only need its mode mended: it reads as no token, it is kept,
// and a save fails meanwhile, so that the earlier session file stays as it was.
void TestFaults::unreadable_key_reads_as_no_token()
{
    QVERIFY(save_remembered_session(QStringLiteral("ana@example.com"), QStringLiteral("first-token")));
    const QByteArray key_before = file_bytes(key_path());
    const QByteArray file_before = file_bytes(SESSION_PATH());
    QVERIFY(QFile::setPermissions(key_path(), QFileDevice::Permissions()));

    const UnprivilegedRun run = run_unprivileged({ home->path(), program->path() }, [] {
        QByteArray seen;
        QFile key(key_path());
        seen += QByteArray("key readable: ") + (key.open(QIODevice::ReadOnly) ? "true" : "false") + '\n';
        const RememberedSession before = load_remembered_session();
        seen += "loaded: " + before.email.toUtf8() + '|' + before.token.toUtf8() + '\n';
        const bool saved
            = save_remembered_session(QStringLiteral("next@example.com"), QStringLiteral("next-token"));
        seen += QByteArray("save: ") + (saved ? "true" : "false") + '\n';
        const RememberedSession after = load_remembered_session();
        seen += "reloaded: " + after.email.toUtf8() + '|' + after.token.toUtf8() + '\n';
        return seen;
    });
    QVERIFY2(run.finished, qPrintable(run.problem));
    QCOMPARE(run.output,
        QByteArray("key readable: false\n"
                   "loaded: ana@example.com|\n"
                   "save: false\n"
                   "reloaded: ana@example.com|\n"));

    // The User bits tell what this process may do, which for root is anything.
    QCOMPARE(QFile::permissions(key_path()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::Permissions());
    QCOMPARE(file_bytes(SESSION_PATH()), file_before);
    // With its mode mended, the same key opens the earlier token again.
    QVERIFY(QFile::setPermissions(key_path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(file_bytes(key_path()), key_before);
    QCOMPARE(load_remembered_session().token, QStringLiteral("first-token"));
}

void TestFaults::random_answers_leave_window_idle()
{
    QRandomGenerator random(ATTEMPT_SEED);
    CardCatcher catcher;
    auto window = std::make_unique<LoginWindow>(QString(), QStringLiteral("English"));
    QMap<Answer, int> seen;

    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const auto answer = static_cast<Answer>(random.bounded(static_cast<int>(Answer::Stall) + 1));
        // Each kind of answer comes in two forms, also chosen at random.
        const bool variant = random.bounded(2) == 1;
        const bool remember = random.bounded(2) == 1;
        const QByteArray token = "token-" + QByteArray::number(attempt);
        ++seen[answer];
        switch (answer) {
        case Answer::Welcome:
            server().set_reply(LOGIN_PATH,
                TestReply::json(variant ? 200 : 201, R"({"success": true, "token": ")" + token + "\"}"));
            break;
        case Answer::Refusal:
            server().set_reply(LOGIN_PATH,
                variant ? TestReply::json(401, R"({"success": false, "message": "Wrong password"})")
                        : TestReply::json(200, R"({"success": 0, "message": ""})"));
            break;
        case Answer::Garbage: {
            QByteArray noise(1 + random.bounded(200), Qt::Uninitialized);
            for (char &byte : noise)
                byte = static_cast<char>(random.bounded(256));
            noise[0] = '\xff'; // never a JSON text
            server().set_reply(LOGIN_PATH,
                variant
                    ? TestReply::with(200, "application/json", noise)
                    : TestReply::with(500, "text/html", "<html><body>Internal Server Error</body></html>"));
            break;
        }
        case Answer::Reset:
            server().set_reply(LOGIN_PATH,
                TestReply::json(200, R"({"success": true, "token": "never-whole"})")
                    .reset_after(variant ? 5 : 0));
            break;
        case Answer::Stall: {
            // No head, or a body that stops after its first byte. The server ends the stall a while
            // after the client gave up, so that its threads are free again for the later attempts.
            TestReply reply = TestReply::json(200, R"({"success": true, "token": "slow"})");
            server().set_reply(LOGIN_PATH,
                variant ? reply.delayed(3 * WAIT_TIMEOUT_MS) : reply.dripped(3 * WAIT_TIMEOUT_MS));
            break;
        }
        }
        const QString row = QStringLiteral("attempt %1, answer %2.%3")
                                .arg(attempt)
                                .arg(static_cast<int>(answer))
                                .arg(variant ? 1 : 0);
        const int cards_before = catcher.cards.size();
        const QString email = QStringLiteral("user%1@example.com").arg(attempt);

        sign_in(*window, email, QStringLiteral("secret"), remember);
        QPointer<LoginWorker> worker = window->login_worker;
        QVERIFY2(window->login_busy, qPrintable(row));

        if (answer == Answer::Welcome) {
            QTRY_VERIFY2_WITH_TIMEOUT(window->main_window && !window->login_thread, qPrintable(row), 20000);
            QVERIFY2(window->main_window->isVisible() && !window->isVisible(), qPrintable(row));
            QCOMPARE(window->main_window->account, email);
            QCOMPARE(catcher.cards.size(), cards_before);
            const RememberedSession session = load_remembered_session();
            QCOMPARE(session.token, remember ? QString::fromUtf8(token) : QString());
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(
                catcher.cards.size() == cards_before + 1 && !window->login_thread, qPrintable(row), 20000);
            QVERIFY2(!window->main_window, qPrintable(row));
            const CardCatcher::Card card = catcher.cards.last();
            switch (answer) {
            case Answer::Refusal:
                QCOMPARE(card.title, QStringLiteral("Login Failed"));
                QCOMPARE(card.text,
                    variant ? QStringLiteral("Wrong password")
                            : QStringLiteral("Account verification failed."));
                break;
            case Answer::Garbage:
                QCOMPARE(card.title, QStringLiteral("Connection Failed"));
                QCOMPARE(card.text, NOT_JSON + START_SITE);
                break;
            case Answer::Reset:
                // Its wording is the network layer's; the card is that of a failed exchange.
                QCOMPARE(card.title, QStringLiteral("Connection Failed"));
                QVERIFY2(card.text.endsWith(START_SITE) && card.text.size() > START_SITE.size(),
                    qPrintable(card.text));
                break;
            case Answer::Stall:
                QCOMPARE(card.title, QStringLiteral("Connection Failed"));
                QCOMPARE(card.text, TIMED_OUT + START_SITE);
                break;
            case Answer::Welcome:
                break;
            }
            QVERIFY2(window->isVisible(), qPrintable(row));
            QVERIFY2(window_idle(*window), qPrintable(row));
            QCOMPARE(window->email_input->text(), email);
            QCOMPARE(window->password_input->text(), QStringLiteral("secret"));
        }

        // The attempt's thread and worker are gone once it has settled.
        QTRY_VERIFY2(window->findChildren<QThread *>().isEmpty(), qPrintable(row));
        QTRY_VERIFY2(worker.isNull(), qPrintable(row));
        QVERIFY(!window->login_worker);

        // A window that handed over is never shown again; the next attempt gets a new one.
        if (window->main_window)
            window = std::make_unique<LoginWindow>(QString(), QStringLiteral("English"));
    }

    QCOMPARE(server().request_count(), ATTEMPTS);
    // The seed gives every kind of answer many times.
    for (int kind = 0; kind <= static_cast<int>(Answer::Stall); ++kind)
        QVERIFY2(seen.value(static_cast<Answer>(kind)) >= 20, qPrintable(QString::number(kind)));
}

int main(int argc, char **argv)
{
    const QString scenario = qEnvironmentVariable(SCENARIO_VARIABLE);
    if (scenario == QStringLiteral("size_limit"))
        return run_size_limited_sign_in(argc, argv);

    QApplication app(argc, argv);
    TestFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
