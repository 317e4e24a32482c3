/*
 * Runs the real development site as a child process and checks it from outside, through the
 * account client, raw HTTPS requests, its log and the files it writes. The setup step must come
 * first: it makes the site create its certificates in a shared temporary directory and hands the
 * CA to the client. Tests that need a running site then start one of their own on that directory,
 * and a successful start points the client at the new port. Failures of the client come back as
 * values, so a test can print the error text in its own check.
 */
#include "account/account_client.h"
#include "account/client_reply.h"
#include "shell/config.h"

#include <httplib.h>
#include <optional>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Applies to each wait separately, so start() can take up to twice this long: once for the launch
// and once for the port line.
constexpr int PROCESS_WAIT_MS = 15000;

const QString DEMO_EMAIL = QStringLiteral("demo@corveth.test");
const QString DEMO_PASSWORD = QStringLiteral("corveth-demo");
// With a space, a plus and a letter outside ASCII, as a form body encodes them: "pass+w%C3%B6rd%2B1".
const QString FORM_PASSWORD = QStringLiteral("pass wörd+1");

// The build can name the binary outright. Otherwise it is looked for below the directory that
// holds the main program.
QString site_binary()
{
#ifdef CORVETH_DEV_SITE_PATH
    return QStringLiteral(CORVETH_DEV_SITE_PATH);
#else
    return QFileInfo(QStringLiteral(CORVETH_BINARY_PATH)).absolutePath()
        + QStringLiteral("/tools/dev-site/corveth-dev-site");
#endif
}

// A file that can't be opened reads as empty, so a caller that needs the file to exist has to look
// at the content, as initTestCase() does with the PEM header.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reply, or the text of the BackendError.
struct Outcome
{
    // Empty exactly when a BackendError was caught. A refused sign-in is still a reply, with
    // success() false, so tests check for the reply before they use it.
    std::optional<ClientReply> reply;
    QString error;
};

// Only BackendError is turned into a value; other exceptions reach the test framework.
Outcome login(const QString &email, const QString &password)
{
    try {
        return { brivane_client_login(email, password), QString() };
    } catch (const BackendError &error) {
        return { std::nullopt, error.text() };
    }
}

Outcome session(const QString &token)
{
    try {
        return { brivane_client_session(token), QString() };
    } catch (const BackendError &error) {
        return { std::nullopt, error.text() };
    }
}

// One run of the real site on a free port; stopped with SIGTERM at the latest by the destructor.
class SiteRun
{
public:
    // Only prepares the command line; start() launches it. Port 0 lets the system pick a free
    // port, so a run can't collide with one already in use.
    SiteRun(const QString &state_dir, const QStringList &extra_arguments = {})
    {
        process.setProgram(site_binary());
        process.setArguments(QStringList { QStringLiteral("--state-dir"), state_dir, QStringLiteral("--port"),
                                 QStringLiteral("0") }
            + extra_arguments);
    }
    // A failed QVERIFY returns from the test function at once, so this is what ends the site on
    // that path. After a completed stop() the process is no longer running and nothing happens
    // here.
    ~SiteRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(PROCESS_WAIT_MS))
                process.kill();
        }
    }

    // Starts the site and waits for the line that names its port.
    bool start()
    {
        process.start();
        if (!process.waitForStarted(PROCESS_WAIT_MS))
            return false;
        // The newline at the end is needed because output arrives in pieces: after "localhost:43"
        // with "127\n" still to come, a pattern without it would take 43 as the port.
        static const QRegularExpression listening(QStringLiteral("Listening on https://localhost:(\\d+)\n"));
        // qWaitFor keeps the event loop running while it polls. The wait also ends when the
        // process exits, so a site that fails at startup is reported without sitting out the whole
        // timeout.
        const bool ended = QTest::qWaitFor(
            [&] {
                collect();
                const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
                port = match.hasMatch() ? match.captured(1).toInt() : 0;
                return port > 0 || process.state() == QProcess::NotRunning;
            },
            PROCESS_WAIT_MS);
        // login() and session() take no address, so they reach the site that was started last.
        if (ended && port > 0)
            test_seam::set_base_url(QStringLiteral("https://localhost:%1").arg(port));
        return ended && port > 0;
    }

    // SIGTERM, as Ctrl+C or the run command's clean-up sends; true when the site ended cleanly.
    bool stop()
    {
        // A process that dies from the signal itself counts as a crash exit, so the site has to
        // handle SIGTERM and return 0. The last collect() fetches what it prints while shutting
        // down.
        process.terminate();
        const bool finished = process.waitForFinished(PROCESS_WAIT_MS);
        collect();
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Reading empties the process's buffer, hence the running total in output. Standard error is a
    // separate channel and is not included.
    QByteArray collect()
    {
        output += process.readAllStandardOutput();
        return output;
    }

    QProcess process;
    QByteArray output;
    int port = 0;
};

} // namespace

// Qt Test runs initTestCase() first and the other slots in the order declared here. A slot ending
// in _data fills the table for the slot of the same name, which then runs once per row.
class TestDevSite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void certificates_are_kept_between_runs();
    void login_then_session_round_trip();
    void refusals_data();
    void refusals();
    void restarted_site_refuses_old_session();
    void log_holds_no_secrets();
    void form_bodies_data();
    void form_bodies();
    void pages_data();
    void pages();

private:
    // Shared by all runs, so they use the same certificates; removed with its content when the
    // test object is destroyed.
    QTemporaryDir state_dir;
    QString ca_path;
};

void TestDevSite::initTestCase()
{
    // When a check in this function fails, Qt Test skips the remaining tests.
    QVERIFY2(
        QFileInfo(site_binary()).isExecutable(), qPrintable(site_binary() + QStringLiteral(" is not built")));
    QVERIFY(state_dir.isValid());

    QProcess init;
    init.start(site_binary(),
        { QStringLiteral("--state-dir"), state_dir.path(), QStringLiteral("--init-only"),
            QStringLiteral("--print-ca-path") });
    QVERIFY(init.waitForFinished(PROCESS_WAIT_MS));
    QCOMPARE(init.exitCode(), 0);
    ca_path = QString::fromUtf8(init.readAllStandardOutput()).trimmed();
    // Canonical paths are compared because the temporary directory may be reached through a
    // symbolic link. They are empty for missing files, so the PEM check below is also what proves
    // that the file exists.
    QCOMPARE(QFileInfo(ca_path).canonicalFilePath(),
        QFileInfo(state_dir.filePath(QStringLiteral("ca.pem"))).canonicalFilePath());
    const QByteArray ca = read_all(ca_path);
    QVERIFY(ca.startsWith("-----BEGIN CERTIFICATE-----"));
    // The program trusts the site exactly as the run command builds it: through one extra CA.
    test_seam::set_extra_ca_pem(ca);
}

void TestDevSite::certificates_are_kept_between_runs()
{
    const QStringList names { QStringLiteral("ca.pem"), QStringLiteral("server.pem"),
        QStringLiteral("server.key") };
    QList<QByteArray> before;
    for (const QString &name : names)
        before << read_all(state_dir.filePath(name));

    QProcess again;
    // Runs on the directory that initTestCase() already filled, so a site that made new
    // certificates on each start would change the bytes compared below.
    again.start(
        site_binary(), { QStringLiteral("--state-dir"), state_dir.path(), QStringLiteral("--init-only") });
    QVERIFY(again.waitForFinished(PROCESS_WAIT_MS));
    QCOMPARE(again.exitCode(), 0);
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(read_all(state_dir.filePath(names[i])) == before[i], qPrintable(names[i]));

    const QFile::Permissions key_permissions
        = QFileInfo(state_dir.filePath(QStringLiteral("server.key"))).permissions();
    // The mask keeps only the group and other read and write bits: mode 0600 leaves nothing, while
    // 0640 would leave ReadGroup and fail.
    QCOMPARE(key_permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
    // The CA's private key must not stay on disk, since whoever holds it can sign further
    // certificates that a client trusting this CA accepts.
    QVERIFY(!QFileInfo::exists(state_dir.filePath(QStringLiteral("ca.key"))));
}

void TestDevSite::login_then_session_round_trip()
{
    SiteRun site(state_dir.path());
    QVERIFY(site.start());

    const Outcome signed_in = login(DEMO_EMAIL, DEMO_PASSWORD);
    QVERIFY2(signed_in.reply, qPrintable(signed_in.error));
    QVERIFY(signed_in.reply->success());
    const QString token = signed_in.reply->token();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch(), qPrintable(token));
    QCOMPARE(signed_in.reply->user().email(), DEMO_EMAIL);

    const Outcome resumed = session(token);
    QVERIFY2(resumed.reply, qPrintable(resumed.error));
    QVERIFY(resumed.reply->success());
    // Resuming keeps the token; the site does not hand out a new one.
    QCOMPARE(resumed.reply->token(), token);
    QCOMPARE(resumed.reply->user().email(), DEMO_EMAIL);

    // Each sign-in starts a session of its own.
    const Outcome second = login(DEMO_EMAIL, DEMO_PASSWORD);
    QVERIFY(second.reply && second.reply->success());
    QVERIFY(second.reply->token() != token);
}

void TestDevSite::refusals_data()
{
    // The meaning of the next two columns depends on this one: e-mail and password for "login",
    // token and an unused empty string for "session".
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("message");

    // A wrong password and an unknown e-mail share one text, so the reply does not tell which
    // accounts exist.
    const QString bad_login = QStringLiteral("Invalid email or password.");
    QTest::newRow("wrong password") << "login" << DEMO_EMAIL << "corveth-demo!" << bad_login;
    QTest::newRow("password with other case") << "login" << DEMO_EMAIL << "Corveth-Demo" << bad_login;
    QTest::newRow("unknown e-mail") << "login"
                                    << "someone@corveth.test" << DEMO_PASSWORD << bad_login;
    QTest::newRow("empty password") << "login" << DEMO_EMAIL << ""
                                    << "Email and password are required.";
    QTest::newRow("empty e-mail") << "login"
                                  << "" << DEMO_PASSWORD << "Email and password are required.";
    // Has the shape of a real token, 64 lowercase hex digits, so it is refused for being unknown
    // and not for its form.
    QTest::newRow("unknown token") << "session" << QString(64, QLatin1Char('a')) << ""
                                   << "Session expired.";
    QTest::newRow("empty token") << "session"
                                 << ""
                                 << ""
                                 << "Session expired.";
}

// Refusals come with an error status and a JSON body; the client must read them as replies.
void TestDevSite::refusals()
{
    QFETCH(QString, call);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, message);

    // Each row gets a fresh process, so no session or other in-memory state carries over between
    // rows.
    SiteRun site(state_dir.path());
    QVERIFY(site.start());
    const Outcome outcome = call == QLatin1String("login") ? login(first, second) : session(first);
    QVERIFY2(outcome.reply, qPrintable(outcome.error));
    QVERIFY(!outcome.reply->success());
    QCOMPARE(outcome.reply->message(), message);
    QCOMPARE(outcome.reply->token(), QString());
}

void TestDevSite::restarted_site_refuses_old_session()
{
    // Declared outside the block so that it outlives the first site, which is gone before the
    // second one starts.
    QString token;
    {
        SiteRun first(state_dir.path());
        QVERIFY(first.start());
        const Outcome signed_in = login(DEMO_EMAIL, DEMO_PASSWORD);
        QVERIFY2(signed_in.reply && signed_in.reply->success(), qPrintable(signed_in.error));
        token = signed_in.reply->token();
        QVERIFY(first.stop());
        // Valid only after stop(), whose final collect() picks up this last line.
        QVERIFY(first.output.endsWith("Stopped.\n"));
    }

    // Same state directory as before, so the refusal shows that sessions do not survive a restart
    // even though the certificates do.
    SiteRun second(state_dir.path());
    QVERIFY(second.start());
    const Outcome resumed = session(token);
    QVERIFY2(resumed.reply, qPrintable(resumed.error));
    QVERIFY(!resumed.reply->success());
    QCOMPARE(resumed.reply->message(), QStringLiteral("Session expired."));
}

void TestDevSite::log_holds_no_secrets()
{
    // The space, plus and "ö" make the percent-encoded form, "s3cret%20pass%2Bw%C3%B6rd", differ
    // from the plain one, so the log is searched for both.
    const QString password = QStringLiteral("s3cret pass+wörd");
    SiteRun site(state_dir.path(), { QStringLiteral("--password"), password });
    QVERIFY(site.start());
    const Outcome signed_in = login(DEMO_EMAIL.toUpper(), password);
    QVERIFY2(signed_in.reply && signed_in.reply->success(), qPrintable(signed_in.error));
    const QString token = signed_in.reply->token();
    QVERIFY(session(token).reply->success());
    // The site has to end before the log is read, or late lines could be missing from it.
    QVERIFY(site.stop());

    const QString log = QString::fromUtf8(site.output);
    // These lines must be present first; otherwise an empty log would pass the searches for
    // secrets below.
    QVERIFY2(log.contains(QStringLiteral("Demo account: demo@corveth.test\n")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral(" POST /api/client/login 200\n")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral(" POST /api/client/session 200\n")), qPrintable(log));
    QVERIFY(!log.contains(password));
    QVERIFY(!site.output.contains(QUrl::toPercentEncoding(password)));
    QVERIFY(!log.contains(token));
}

void TestDevSite::form_bodies_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("content_type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // empty for an accepted sign-in

    // Hides the helper function login() within this table.
    const QString login = QStringLiteral("/api/client/login");
    const QString form = QStringLiteral("application/x-www-form-urlencoded");
    const QByteArray email = "email=demo%40corveth.test";
    const QByteArray password = "password=pass+w%C3%B6rd%2B1";
    const QString required = QStringLiteral("Email and password are required.");
    const QString refused = QStringLiteral("Invalid email or password.");
    const QString bad = QStringLiteral("Bad request.");

    QTest::newRow("the client's form")
        << login << form + QStringLiteral("; charset=utf-8") << email + '&' + password << 200 << QString();
    QTest::newRow("fields in another order") << login << form << password + '&' + email << 200 << QString();
    // "%61" is "a", so the name decodes to "email": names are decoded before they are compared.
    QTest::newRow("names encoded too")
        << login << form << "em%61il=demo%40corveth.test&" + password << 200 << QString();
    // Covers an empty pair between two ampersands and a name without an equals sign; neither may
    // upset the fields around it.
    QTest::newRow("other fields ignored")
        << login << form << "remember=1&" + email + "&&" + password + "&x" << 200 << QString();
    QTest::newRow("first of repeated names wins")
        << login << form << email + '&' + password + "&password=wrong" << 200 << QString();
    QTest::newRow("first wrong password wins")
        << login << form << email + "&password=wrong&" + password << 401 << refused;
    // The last plus decodes to a space, giving "pass wörd 1" instead of "pass wörd+1". The request
    // is well formed, hence 401 and not 400.
    QTest::newRow("plus left unencoded in the password")
        << login << form << email + "&password=pass+w%C3%B6rd+1" << 401 << refused;
    // A bare name counts as an empty value, so this is a missing field and not a wrong password.
    QTest::newRow("name without value") << login << form << email + "&password" << 400 << required;
    QTest::newRow("body not sent as a form")
        << login << QStringLiteral("text/plain") << email + '&' + password << 400 << required;
    QTest::newRow("fields in the address")
        << login + QLatin1Char('?') + QString::fromLatin1(email + '&' + password) << form << QByteArray()
        << 400 << bad;
    // The body alone would be accepted with 200; the query in the address is enough to refuse the
    // call, even though it carries no credentials.
    QTest::newRow("address query beside a good body")
        << login + QStringLiteral("?lang=en") << form << email + '&' + password << 400 << bad;
    QTest::newRow("token in the address")
        << QStringLiteral("/api/client/session?token=abc") << form << QByteArray("token=abc") << 400 << bad;
}

// The calls read their fields from a form body only, decoded as the client encodes them.
void TestDevSite::form_bodies()
{
    QFETCH(QString, target);
    QFETCH(QString, content_type);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);

    SiteRun site(state_dir.path(), { QStringLiteral("--password"), FORM_PASSWORD });
    QVERIFY(site.start());
    // A plain HTTPS client replaces the account client here, because the rows need bodies, content
    // types and addresses that are written by hand.
    httplib::SSLClient client("localhost", site.port);
    client.set_ca_cert_path(ca_path.toLocal8Bit().constData());
    client.enable_server_certificate_verification(true);
    const httplib::Result result
        = client.Post(target.toStdString().c_str(), body.toStdString(), content_type.toStdString().c_str());
    // False only when no response came back, for example after a failed TLS handshake. A 400 or
    // 401 is still a result.
    QVERIFY(result);
    QCOMPARE(result->status, status);
    // A body that is not JSON gives an empty object, in which success reads as false and the texts
    // as empty, so the comparisons below still fail for it.
    const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    // An empty expected message stands for an accepted sign-in, so it also decides which fields
    // are compared.
    QCOMPARE(reply.value(QStringLiteral("success")).toBool(), message.isEmpty());
    if (message.isEmpty())
        QCOMPARE(reply.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
            DEMO_EMAIL);
    else
        QCOMPARE(reply.value(QStringLiteral("message")).toString(), message);
}

void TestDevSite::pages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // Text that must not appear in the page; empty when a row has nothing to rule out.
    QTest::addColumn<QString>("absent");

    // The home page must not show the demo password.
    QTest::newRow("home") << "/"
                          << "<h1>Corveth development site</h1>"
                          << "corveth-demo";
    QTest::newRow("recovery page in Chinese") << "/forgot-password?lang=zh-cn"
                                              << "<code>zh-cn</code>"
                                              << "";
    QTest::newRow("recovery page without language") << "/forgot-password"
                                                    << "<code>(none)</code>"
                                                    << "";
    // The query decodes to "<b>x&", which the page has to escape before it shows it; a raw "<b>"
    // would mean that markup from the address reaches the browser.
    QTest::newRow("markup in the language") << "/forgot-password?lang=%3Cb%3Ex%26"
                                            << "<code>&lt;b&gt;x&amp;</code>"
                                            << "<b>";
}

void TestDevSite::pages()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QFETCH(QString, absent);

    SiteRun site(state_dir.path());
    QVERIFY(site.start());
    httplib::SSLClient client("localhost", site.port);
    client.set_ca_cert_path(ca_path.toLocal8Bit().constData());
    client.enable_server_certificate_verification(true);
    const httplib::Result result = client.Get(path.toStdString().c_str());
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    // Compares only the beginning, which leaves room for a charset after the type.
    QVERIFY(QString::fromStdString(result->get_header_value("Content-Type"))
                .startsWith(QStringLiteral("text/html")));
    const QString body = QString::fromStdString(result->body);
    QVERIFY2(body.contains(expected), qPrintable(body));
    // Every string contains the empty string, so without this condition the rows with nothing to
    // rule out would fail.
    if (!absent.isEmpty())
        QVERIFY2(!body.contains(absent), qPrintable(body));
}

// Creates a core application without a GUI, so no display is needed while the event loop used by
// start() is still there. The moc output is included below because the Q_OBJECT class is defined
// in this source file.
QTEST_GUILESS_MAIN(TestDevSite)
#include "tst_dev_site.moc"
